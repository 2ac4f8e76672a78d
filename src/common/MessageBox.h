#pragma once
// The message-box seam. Windows implement it with Qt message boxes, the headless program
// writes to stderr, tests use ScriptedMessageBox (tests/support) with answers set ahead.

#include <string>

#include "common/Problem.h"

namespace ombrix {

class MessageBoxAsker {
public:
    virtual ~MessageBoxAsker() = default;
    // Shows `text` under `caption` with an OK button; returns when it is dismissed.
    virtual void Notify(const std::string& text, const std::string& caption) = 0;
    // Shows a problem of the layers below in the program's words; by default its fixed
    // English text (the desktop program translates it: ui/core/DesktopMessages).
    virtual void NotifyProblem(const Problem& problem, const std::string& caption) {
        Notify(EnglishText(problem), caption);
    }
    // Asks a Yes/No question; true for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
};

}  // namespace ombrix
