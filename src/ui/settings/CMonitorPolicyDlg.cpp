/*
 * Edits the usage limits of the local network and of the external line, the alert method, and
 * whether violations also go to desktop notifications. The constructor fills four edits, two unit
 * lists, two policy boxes and the radio group from the option row, and takes the notify switch
 * from settings. It then keeps the shown values in stored_, which TrackChanges compares against to
 * raise the changed flag. Store parses the four texts with ReadPolicyNumbers and writes the
 * numbers back into the edits. If a value is refused, Store shows a message and returns before
 * touching the row. RunClose shows the defaults when the row is missing or any stored text reads
 * as 0, then asks to store, and stays open if Store refuses.
 */
#include "ui/settings/CMonitorPolicyDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "store/Options.h"
#include "store/Tables.h"
#include "ui/core/UiText.h"
#include "ui/settings/SettingsRules.h"
#include "widgets/DialogUnits.h"

namespace ombrix {

namespace {

// Positions of the four edits in edits_, Values::texts and PolicyNumbers::values. kEditNames
// follows the same order.
enum Edit { kLocalTime, kLocalSpeed, kLineTime, kLineSpeed };

}  // namespace

CMonitorPolicyDlg::CMonitorPolicyDlg(QWidget* parent, MessageBoxAsker& messages)
    : CSettingsDialog(parent, messages, tr("모니터링 감시 정책 설정"), tr("설정(&S)"), tr("닫기(&C)")),
      table_(std::make_unique<CRecordset_OptionOperation>()) {
    setObjectName(QStringLiteral("CMonitorPolicyDlg"));
    BuildControls();
    // Without a row, both unit lists are set through ListPosition with 0.
    int localUnit = 0, lineUnit = 0;
    if (QueryOptionRow(*table_)) {
        const CRecordset_OptionOperation& row = *table_;
        edits_[kLocalTime]->setText(QString::number(row.m_Local_LimitedTime));
        edits_[kLocalSpeed]->setText(QString::number(row.m_Local_LimitedSpeed));
        edits_[kLineTime]->setText(QString::number(row.m_Internet_LimitedTime));
        edits_[kLineSpeed]->setText(QString::number(row.m_Internet_LimitedSpeed));
        linePolicy_->setChecked(row.m_bExterPolicy != 0);
        localPolicy_->setChecked(row.m_bInterPolicy != 0);
        // ShowAlert also sets alert_, so Store writes this value back when the user leaves the
        // radio buttons alone.
        ShowAlert(EffectiveAlertType(row.m_AlramType));
        localUnit = row.m_Local_LimitedTime_Unit;
        lineUnit = row.m_Internet_LimitedTime_Unit;
    }
    lineUnit_->setCurrentIndex(ListPosition(*lineUnit_, lineUnit));
    localUnit_->setCurrentIndex(ListPosition(*localUnit_, localUnit));
    // The notification switch comes from the user settings, not from the option row.
    notify_->setChecked(settings::NotifyViolations());
    // Taken after every control is filled, so the values read at opening are the baseline.
    // ClearChanged then drops the flag that the fill signals raised.
    stored_ = Shown();
    ClearChanged();
}

CMonitorPolicyDlg::~CMonitorPolicyDlg() = default;

void CMonitorPolicyDlg::BuildControls() {
    const DialogUnits du(font());
    resize(du.Size(229, 233));
    static const char* const kEditNames[4] = {"localTime", "localSpeed", "lineTime", "lineSpeed"};
    for (int i = 0; i < 4; ++i) {
        edits_[i] = new QLineEdit(this);
        edits_[i]->setObjectName(QString::fromLatin1(kEditNames[i]));
        edits_[i]->setMaximumWidth(du.X(50));
        // textChanged also fires on setText, so the fills in the constructor and RunDefaults pass
        // through TrackChanges.
        connect(edits_[i], &QLineEdit::textChanged, this, [this] { TrackChanges(); });
    }
    auto makeUnits = [&](const char* name) {
        auto* list = new QComboBox(this);
        list->setObjectName(QString::fromLatin1(name));
        for (int id : {23, 24, 25}) list->addItem(Str(id));
        // Unit lists call MarkChanged directly and are not part of Values. Any index change,
        // including one back to the stored unit, counts as a change.
        connect(list, &QComboBox::currentIndexChanged, this, [this] { MarkChanged(); });
        return list;
    };
    localUnit_ = makeUnits("localUnit");
    lineUnit_ = makeUnits("lineUnit");
    localPolicy_ = new QCheckBox(tr("정책 사용"), this);
    linePolicy_ = new QCheckBox(tr("정책 사용"), this);
    localPolicy_->setObjectName(QStringLiteral("localPolicyCheck"));
    linePolicy_->setObjectName(QStringLiteral("linePolicyCheck"));
    // Connected to clicked, not toggled, so setChecked in code does not reach TrackChanges.
    // RunDefaults calls TrackChanges itself at its end.
    connect(localPolicy_, &QCheckBox::clicked, this, [this] { TrackChanges(); });
    connect(linePolicy_, &QCheckBox::clicked, this, [this] { TrackChanges(); });

    auto policyGroup = [&](const QString& title, QLineEdit* time, QComboBox* unit,
                           QCheckBox* check, QLineEdit* speed) {
        auto* group = new QGroupBox(title, this);
        auto* grid = new QGridLayout(group);
        grid->addWidget(new QLabel(tr("사용 시간:"), group), 0, 0);
        grid->addWidget(time, 0, 1);
        grid->addWidget(unit, 0, 2);
        grid->addWidget(check, 0, 3);
        grid->addWidget(new QLabel(tr("사용 대역폭:"), group), 1, 0);
        grid->addWidget(speed, 1, 1);
        grid->addWidget(new QLabel(tr("Kb"), group), 1, 2);
        grid->setColumnStretch(4, 1);
        Body()->addWidget(group);
    };
    policyGroup(tr("로컬(local) 네트워크 모니터링 정책"), edits_[kLocalTime], localUnit_,
                localPolicy_, edits_[kLocalSpeed]);
    policyGroup(tr("외부(external) 전용선 네트워크 모니터링 정책"), edits_[kLineTime], lineUnit_,
                linePolicy_, edits_[kLineSpeed]);

    // The option buttons in their designed order, each with the AlramType it stands for.
    const std::pair<QString, int> options[] = {
        {tr("알림 메시지"), 0},
        {tr("알림 메시지 + 경고음"), 1},
        {tr("Timer 알림 메시지(자동닫힘)"), 2},
        {tr("Timer 알림 메시지(자동닫힘) + 경고음"), 3},
        {tr("정책 위반 IP 목록 표시"), 4},
        {tr("알림 사용안함(X)"), 5},
    };
    auto* alertGroup = new QGroupBox(tr("알림 방법"), this);
    auto* alertLayout = new QVBoxLayout(alertGroup);
    alerts_ = new QButtonGroup(this);
    for (const auto& [text, value] : options) {
        auto* button = new QRadioButton(text, alertGroup);
        button->setObjectName(QStringLiteral("alert%1").arg(value));
        // The button id is the AlramType value, so ShowAlert finds a button by the value it
        // receives.
        alerts_->addButton(button, value);
        alertLayout->addWidget(button);
    }
    // idClicked fires only on user clicks. alert_ is updated here because Shown reads alert_, not
    // the group.
    connect(alerts_, &QButtonGroup::idClicked, this, [this](int value) {
        alert_ = value;
        TrackChanges();
    });
    // Beside the alert method: what raises an alert also goes to the desktop.
    notify_ = new QCheckBox(tr("바탕 화면 알림 사용"), alertGroup);
    notify_->setObjectName(QStringLiteral("notifyCheck"));
    connect(notify_, &QCheckBox::clicked, this, [this] { TrackChanges(); });
    alertLayout->addWidget(notify_);
    Body()->addWidget(alertGroup);
}

void CMonitorPolicyDlg::ShowAlert(int alert) {
    alert_ = alert;
    // A value with no matching button leaves the previous button checked, while alert_ still takes
    // the value.
    if (QAbstractButton* button = alerts_->button(alert)) button->setChecked(true);
}

CMonitorPolicyDlg::Values CMonitorPolicyDlg::Shown() const {
    Values values;
    for (int i = 0; i < 4; ++i) values.texts[i] = edits_[i]->text();
    values.localPolicy = localPolicy_->isChecked();
    values.linePolicy = linePolicy_->isChecked();
    values.alert = alert_;
    values.notify = notify_->isChecked();
    return values;
}

void CMonitorPolicyDlg::TrackChanges() {
    // Never clears the flag, so changing a control back to its stored value still leaves the
    // change flagged.
    if (Shown() != stored_) MarkChanged();
}

bool CMonitorPolicyDlg::Store() {
    std::array<std::string, 4> texts;
    for (int i = 0; i < 4; ++i) texts[i] = edits_[i]->text().toStdString();
    const PolicyNumbers numbers = ReadPolicyNumbers(texts);
    // The edits are rewritten before the refusal check, so they show the numbers as read even when
    // the store is refused.
    for (int i = 0; i < 4; ++i) edits_[i]->setText(QString::number(numbers.values[i]));
    if (numbers.refusal) {
        // The refusal text is passed through tr as the lookup key for its translation.
        Notify(tr(numbers.refusal->text.c_str()), numbers.refusal->captionId);
        return false;
    }
    EditOptionRow(*table_);
    CRecordset_OptionOperation& row = *table_;
    row.m_Local_LimitedTime = numbers.values[kLocalTime];
    row.m_Local_LimitedSpeed = numbers.values[kLocalSpeed];
    row.m_Internet_LimitedTime = numbers.values[kLineTime];
    row.m_Internet_LimitedSpeed = numbers.values[kLineSpeed];
    row.m_bInterPolicy = localPolicy_->isChecked() ? 1 : 0;
    row.m_bExterPolicy = linePolicy_->isChecked() ? 1 : 0;
    row.m_AlramType = EffectiveAlertType(alert_);
    row.m_Local_LimitedTime_Unit = localUnit_->currentIndex();
    row.m_Internet_LimitedTime_Unit = lineUnit_->currentIndex();
    table_->Update();
    // The setting is written only when the box differs from the current setting.
    if (notify_->isChecked() != settings::NotifyViolations()) settings::SetNotifyViolations(notify_->isChecked());

    // Re-shows the effective alert type so the checked button and alert_ match what was stored
    // before stored_ is taken.
    ShowAlert(EffectiveAlertType(alert_));
    stored_ = Shown();
    ClearChanged();
    NotifyNextRun(86);
    LoadOperationOptions();
    return true;
}

// The result is dropped. After a refusal the changed flag stays set, so a later close asks again.
void CMonitorPolicyDlg::RunStore() { Store(); }

void CMonitorPolicyDlg::RunDefaults() {
    const COperationOptions defaults = DefaultOperationOptions();
    localUnit_->setCurrentIndex(defaults.Local_LimitedTime_Unit);
    lineUnit_->setCurrentIndex(defaults.Internet_LimitedTime_Unit);
    localPolicy_->setChecked(defaults.bInterPolicy != 0);
    linePolicy_->setChecked(defaults.bExterPolicy != 0);
    edits_[kLineSpeed]->setText(QString::number(defaults.Internet_LimitedSpeed));
    edits_[kLineTime]->setText(QString::number(defaults.Internet_LimitedTime));
    edits_[kLocalSpeed]->setText(QString::number(defaults.Local_LimitedSpeed));
    edits_[kLocalTime]->setText(QString::number(defaults.Local_LimitedTime));
    ShowAlert(EffectiveAlertType(defaults.AlramType));
    // The notification default is always on; it does not come from the default options.
    notify_->setChecked(true);
    TrackChanges();
}

void CMonitorPolicyDlg::RunClose() {
    bool storedZero = false;
    // Reads stored_, the texts at opening or at the last store, not what is currently typed.
    for (const QString& text : stored_.texts) storedZero |= ReadPolicyValue(text.toStdString()) == 0;
    // The row is queried again here. A missing row or a stored 0 limit shows the defaults, which
    // TrackChanges flags when they differ from stored_.
    if (!QueryOptionRow(*table_) || storedZero) {
        Notify(Str(49), 86);
        RunDefaults();
    }
    // A refused value keeps the dialog open after its message, so nothing typed is lost.
    if (Changed() && Ask(Str(84), 32) && !Store()) return;
    // Reached when nothing was changed, the user declined, or the store succeeded.
    table_->Close();
    LoadOperationOptions();
    done(QDialog::Accepted);
}

}  // namespace ombrix
