#pragma once
// A MessageBoxAsker for tests: records every box shown and answers questions from a
// queue set ahead (No when the queue is empty, so a forgotten answer never says Yes).

#include <deque>
#include <string>
#include <vector>

#include "common/MessageBox.h"

namespace ombrix::testing {

class ScriptedMessageBox final : public MessageBoxAsker {
public:
    struct Shown {
        std::string text;
        std::string caption;
        bool question;
    };

    void Notify(const std::string& text, const std::string& caption) override {
        shown.push_back({text, caption, false});
    }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        shown.push_back({text, caption, true});
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }

    void SetNextAnswer(bool yes) { answers.push_back(yes); }

    std::vector<Shown> shown;
    std::deque<bool> answers;
};

}  // namespace ombrix::testing
