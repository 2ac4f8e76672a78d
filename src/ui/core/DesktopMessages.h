#pragma once
// The desktop program's message texts. The engine, the store and the capture layer give
// their failures as problems (a code and its fields, common/Problem.h); before a message
// box shows one, it is worded here in the program's language, through the one translation
// path, with its folder, file or number filled in. The headless program words the same
// codes in fixed English (EnglishText).

#include <QString>

#include <string>

#include "common/MessageBox.h"
#include "common/Problem.h"

namespace ombrix {

// The problem in the program's language.
QString DesktopMessageText(const Problem& problem);

// Words every problem through DesktopMessageText on its way to `target`, which must
// outlive it; plain texts pass as they are.
class DesktopMessages final : public MessageBoxAsker {
public:
    explicit DesktopMessages(MessageBoxAsker& target) : target_(target) {}
    void Notify(const std::string& text, const std::string& caption) override;
    void NotifyProblem(const Problem& problem, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;

private:
    MessageBoxAsker& target_;
};

}  // namespace ombrix
