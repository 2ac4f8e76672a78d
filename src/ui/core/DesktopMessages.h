#pragma once
// The desktop program's message texts. The engine, the store and the capture layer write
// their failures as English sentences (the headless program prints them as they are);
// before a message box shows one, it is put into the program's language here, through
// the one translation path, with its folder, file or number filled in. A text that is not
// recognised is shown as it came.

#include <QString>

#include <memory>
#include <string>

#include "common/MessageBox.h"

namespace ombrix {

// The text of a message from the layers below, in the program's language.
QString DesktopMessageText(const std::string& text);

// Puts every text through DesktopMessageText on its way to `target`, which must outlive it.
class DesktopMessages final : public MessageBoxAsker {
public:
    explicit DesktopMessages(MessageBoxAsker& target) : target_(target) {}
    void Notify(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;

private:
    MessageBoxAsker& target_;
};

}  // namespace ombrix
