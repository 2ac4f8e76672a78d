#pragma once
// The message-box seam. Windows implement it with Qt message boxes, the headless program
// writes to stderr, tests use ScriptedMessageBox (tests/support) with answers set ahead.

#include <string>

namespace ombrix {

class MessageBoxAsker {
public:
    virtual ~MessageBoxAsker() = default;
    // Shows `text` under `caption` with an OK button; returns when it is dismissed.
    virtual void Notify(const std::string& text, const std::string& caption) = 0;
    // Asks a Yes/No question; true for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
};

}  // namespace ombrix
