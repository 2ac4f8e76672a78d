/*
 * Builds the frame shared by the settings dialogs and the helpers they use on the Option_Operation
 * row. The constructor puts an empty body layout above a right-aligned row of three buttons. Each
 * button click goes through Guarded to the subclass's RunDefaults, RunStore or RunClose, so a
 * StoreError ends that action and shows up as a message box. MarkChanged and ClearChanged always
 * set the changed flag and the store button's enabled state together. The free helpers requery the
 * table without a filter before they read or edit its row.
 */
#include "ui/settings/CSettingsDialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/MessageBox.h"
#include "common/MonitoringActive.h"
#include "store/StoreError.h"
#include "store/Tables.h"
#include "ui/core/UiText.h"
#include "widgets/CFlatButton.h"

namespace ombrix {

CSettingsDialog::CSettingsDialog(QWidget* parent, MessageBoxAsker& messages,
                                 const QString& title, const QString& storeText,
                                 const QString& closeText)
    : QDialog(parent), messages_(messages) {
    setWindowTitle(title);
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    body_ = new QVBoxLayout;
    outer->addLayout(body_);

    defaults_ = new CFlatButton(tr("기본값(&D)"), this);
    store_ = new CFlatButton(storeText, this);
    close_ = new CFlatButton(closeText, this);
    defaults_->setObjectName(QStringLiteral("defaultsButton"));
    store_->setObjectName(QStringLiteral("storeButton"));
    close_->setObjectName(QStringLiteral("closeButton"));
    defaults_->setAutoDefault(false);
    store_->setAutoDefault(false);
    // Only the close button is the default. Turning auto-default off on the other two stops them
    // from taking over Enter when they get focus.
    close_->setDefault(true);
    // The store button stays disabled until MarkChanged, so a dialog with nothing changed cannot
    // store.
    store_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (CFlatButton* button : {defaults_, store_, close_}) {
        // All three buttons get the same minimum width, the text width of "기본값(D)" plus 24 pixels,
        // so they line up whatever their captions are.
        button->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("기본값(D)")) + 24);
        buttons->addWidget(button);
    }
    outer->addLayout(buttons);

    // The lambdas call the virtual Run methods only when a click arrives. By then the subclass is
    // fully built, which a call from this constructor could not rely on.
    connect(defaults_, &QPushButton::clicked, this, [this] { Guarded([this] { RunDefaults(); }); });
    connect(store_, &QPushButton::clicked, this, [this] { Guarded([this] { RunStore(); }); });
    connect(close_, &QPushButton::clicked, this, [this] { Guarded([this] { RunClose(); }); });
}

void CSettingsDialog::MarkChanged() {
    changed_ = true;
    store_->setEnabled(true);
}

void CSettingsDialog::ClearChanged() {
    changed_ = false;
    store_->setEnabled(false);
}

void CSettingsDialog::Guarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const StoreError& error) {
        messages_.NotifyProblem(error.What(), Str(26).toStdString());
    }
}

void CSettingsDialog::NotifyNextRun(int captionId) {
    // Shows nothing while monitoring is stopped, because a stored change then applies from the
    // next start anyway.
    if (MonitoringActive.load()) Notify(Str(83), captionId);
}

bool CSettingsDialog::Ask(const QString& text, int captionId) {
    return messages_.AskYesNo(text.toStdString(), Str(captionId).toStdString());
}

void CSettingsDialog::Notify(const QString& text, int captionId) {
    messages_.Notify(text.toStdString(), Str(captionId).toStdString());
}

void CSettingsDialog::closeEvent(QCloseEvent* event) {
    // The close box runs the closing sequence; the sequence itself ends the dialog.
    event->ignore();
    // The event is ignored in every case. Only the done() call inside RunClose ends the dialog,
    // and a close event on a hidden dialog starts no sequence.
    if (isVisible()) Guarded([this] { RunClose(); });
}

bool QueryOptionRow(CRecordset_OptionOperation& table) {
    // The table opens on first use. Clearing the filter before the requery keeps a filter left by
    // an earlier caller from hiding the row.
    if (!table.IsOpen()) table.Open();
    table.m_strFilter.clear();
    table.Requery();
    return table.GetRecordCount() > 0;
}

void EditOptionRow(CRecordset_OptionOperation& table) {
    // Edit is used when a row exists and AddNew only when the table is empty. This way repeated
    // stores through this helper update the one row instead of adding rows.
    if (QueryOptionRow(table)) {
        table.Edit();
    } else {
        table.AddNew();
    }
}

int ListPosition(const QComboBox& list, int position) {
    // A stored position of 5 in a list of 3 entries gives -1, so the list shows no selection
    // instead of a wrong entry.
    return position >= 0 && position < list.count() ? position : -1;
}

QLabel* ExplanationLabel(const QStringList& lines, QWidget* parent) {
    auto* label = new QLabel(lines.join(QLatin1Char('\n')), parent);
    // Word wrap is off so each designed line stays exactly one label line.
    label->setWordWrap(false);
    return label;
}

}  // namespace ombrix
