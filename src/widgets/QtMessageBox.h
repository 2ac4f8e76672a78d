#pragma once
// QtMessageBox: the message-box seam (common/MessageBox.h) as Qt message boxes. A notice
// shows its text under its caption with one "확인" button; a question shows "예" and
// "아니요" and returns true for "예". Closing a question by its title bar or Esc answers
// "아니요". The icon follows the designed captions: "오류" an error, "경고" a warning,
// "질문" a question, any other caption an information icon.
//
// Thread: UI thread only. The box is modal to the application; `parent` (may be null)
// only places it.

#include "common/MessageBox.h"

class QWidget;

namespace ombrix {

class QtMessageBox final : public MessageBoxAsker {
public:
    explicit QtMessageBox(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    void Notify(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;

    // Object names of the box and its buttons, for tests that drive a real box.
    static constexpr const char* kBoxName = "messageBox";
    static constexpr const char* kOkName = "messageBoxOk";
    static constexpr const char* kYesName = "messageBoxYes";
    static constexpr const char* kNoName = "messageBoxNo";

private:
    QWidget* parent_;
};

}  // namespace ombrix
