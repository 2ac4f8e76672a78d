/*
 * Shows modal Qt message boxes. Prepare gives a box its object name, an icon chosen from the
 * caption, the caption as title and the text as plain text; Notify and AskYesNo then add their
 * buttons and block in exec until the box closes.
 */
#include "widgets/QtMessageBox.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include "common/Strings.h"

namespace ombrix {
namespace {

// The caption is compared with three string-table entries in turn; a caption that matches none
// gets the information icon.
QMessageBox::Icon IconFor(const std::string& caption) {
    if (caption == LoadString(26)) return QMessageBox::Critical;
    if (caption == LoadString(28)) return QMessageBox::Warning;
    if (caption == LoadString(32)) return QMessageBox::Question;
    return QMessageBox::Information;
}

void Prepare(QMessageBox& box, const std::string& text, const std::string& caption) {
    box.setObjectName(QtMessageBox::kBoxName);
    box.setIcon(IconFor(caption));
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    box.setTextFormat(Qt::PlainText);  // store error texts are shown as they are
}

}  // namespace

void QtMessageBox::Notify(const std::string& text, const std::string& caption) {
    QMessageBox box(parent_);
    Prepare(box, text, caption);
    QPushButton* ok = box.addButton(QCoreApplication::translate("QtMessageBox", "확인"), QMessageBox::AcceptRole);
    ok->setObjectName(kOkName);
    box.setDefaultButton(ok);
    // The single button is both the default and the escape button, so Enter and Esc end the box
    // the same way.
    box.setEscapeButton(ok);
    box.exec();
}

bool QtMessageBox::AskYesNo(const std::string& text, const std::string& caption) {
    QMessageBox box(parent_);
    Prepare(box, text, caption);
    QPushButton* yes = box.addButton(QCoreApplication::translate("QtMessageBox", "예"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QCoreApplication::translate("QtMessageBox", "아니요"), QMessageBox::NoRole);
    yes->setObjectName(kYesName);
    no->setObjectName(kNoName);
    box.setDefaultButton(yes);
    // Esc closes the box through the no button, so only a click on the yes button makes the
    // comparison below true.
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

}  // namespace ombrix
