/*
 * Edits the age and row-count clean-up limits held in the option row, and offers a button that
 * initialises the traffic log data. The constructor builds the controls and shows the row in two
 * lists and two check boxes. It then keeps the shown values as opening_, and TrackChanges compares
 * the controls against that to raise the changed flag. RunStore packs the list positions into
 * DB_DeleteParam and the check boxes into DB_DeleteType, then makes the stored values the new
 * comparison point. RunClose shows the defaults first when storedParam_ is 0, then asks before
 * storing any pending change.
 */
#include "ui/settings/CDbPolicyDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/DbMaintenance.h"
#include "store/Options.h"
#include "store/Tables.h"
#include "ui/core/UiText.h"

namespace ombrix {

CDbPolicyDlg::CDbPolicyDlg(QWidget* parent, MessageBoxAsker& messages)
    : CSettingsDialog(parent, messages, tr("DB 관리 정책 설정"), tr("설정(&S)"), tr("닫기(&C)")),
      table_(std::make_unique<CRecordset_OptionOperation>()) {
    setObjectName(QStringLiteral("CDbPolicyDlg"));
    BuildControls();
    // Without a row, both lists keep index -1 from BuildControls and storedParam_ stays 0, which
    // RunClose reads as no stored policy.
    if (QueryOptionRow(*table_)) {
        const CRecordset_OptionOperation& row = *table_;
        storedParam_ = row.m_DB_DeleteParam;
        ShowValues(DbPolicyOf(row.m_DB_DeleteType, row.m_DB_DeleteParam));
    }
    // Taken after ShowValues, so values filled from the row are not themselves a change.
    opening_ = Shown();
    // Filling the lists emits currentIndexChanged, which reaches TrackChanges while opening_ still
    // holds its default. Clearing here drops the flag that filling may have raised.
    ClearChanged();
}

CDbPolicyDlg::~CDbPolicyDlg() = default;

void CDbPolicyDlg::BuildControls() {
    auto* policyGroup = new QGroupBox(tr("DB 관리 정책"), this);
    auto* policyLayout = new QVBoxLayout(policyGroup);
    policyLayout->addWidget(ExplanationLabel(
        {tr("데이터베이스의 저장용량의 한계로 일정 기간 또는 일정한 사이즈"),
         tr("를 초과하는 프로그램의 수행능력이 저하될 수 있습니다."),
         tr("DB 삭제 관리정책을 설정합니다.")},
        policyGroup));
    ageRule_ = new QCheckBox(tr("기간"), policyGroup);
    countRule_ = new QCheckBox(tr("항목 수"), policyGroup);
    age_ = new QComboBox(policyGroup);
    count_ = new QComboBox(policyGroup);
    ageRule_->setObjectName(QStringLiteral("ageRuleCheck"));
    countRule_->setObjectName(QStringLiteral("countRuleCheck"));
    age_->setObjectName(QStringLiteral("ageList"));
    count_->setObjectName(QStringLiteral("countList"));
    for (int i = 0; i < kCleanupAgeCount; ++i) age_->addItem(FromUtf8(CleanupAgeText(i)));
    for (int i = 0; i < kCleanupCountCount; ++i) count_->addItem(FromUtf8(CleanupCountText(i)));
    // Starts with no item selected, so a missing row shows both lists empty.
    age_->setCurrentIndex(-1);
    count_->setCurrentIndex(-1);
    auto* grid = new QGridLayout;
    grid->addWidget(ageRule_, 0, 0);
    grid->addWidget(age_, 0, 1);
    grid->addWidget(new QLabel(tr("일 이후의 데이터 삭제"), policyGroup), 0, 2);
    grid->addWidget(countRule_, 1, 0);
    grid->addWidget(count_, 1, 1);
    grid->addWidget(new QLabel(tr("개 이상의 항목 초과시 삭제"), policyGroup), 1, 2);
    grid->setColumnStretch(3, 1);
    policyLayout->addLayout(grid);
    Body()->addWidget(policyGroup);

    auto* initGroup = new QGroupBox(tr("DB 초기화"), this);
    auto* initLayout = new QHBoxLayout(initGroup);
    initLayout->addWidget(new QLabel(tr("트래픽 로그 관련된 DB를 데이터 초기화:"), initGroup));
    auto* initialize = new QPushButton(tr("Database 초기화"), initGroup);
    initialize->setObjectName(QStringLiteral("initializeButton"));
    initialize->setAutoDefault(false);
    initLayout->addWidget(initialize);
    initLayout->addStretch(1);
    Body()->addWidget(initGroup);

    connect(age_, &QComboBox::currentIndexChanged, this, [this] { TrackChanges(); });
    connect(count_, &QComboBox::currentIndexChanged, this, [this] { TrackChanges(); });
    // Connected to clicked, not toggled, so setChecked in ShowValues does not reach TrackChanges.
    // Callers that change the boxes in code call TrackChanges themselves.
    connect(ageRule_, &QCheckBox::clicked, this, [this] { TrackChanges(); });
    connect(countRule_, &QCheckBox::clicked, this, [this] { TrackChanges(); });
    connect(initialize, &QPushButton::clicked, this, [this] { Guarded([this] { InitializeLogs(); }); });
}

DbPolicyValues CDbPolicyDlg::Shown() const {
    return {age_->currentIndex(), count_->currentIndex(), ageRule_->isChecked(),
            countRule_->isChecked()};
}

void CDbPolicyDlg::ShowValues(const DbPolicyValues& values) {
    age_->setCurrentIndex(ListPosition(*age_, values.age));
    count_->setCurrentIndex(ListPosition(*count_, values.count));
    ageRule_->setChecked(values.ageRule);
    countRule_->setChecked(values.countRule);
}

void CDbPolicyDlg::TrackChanges() {
    // Compared with the values at opening; changing a control back keeps the flag.
    if (Shown() != opening_) MarkChanged();
}

void CDbPolicyDlg::RunDefaults() {
    const COperationOptions defaults = DefaultOperationOptions();
    ShowValues(DbPolicyOf(defaults.DB_DeleteType, defaults.DB_DeleteParam));
    // The check boxes set by ShowValues emit no clicked signal. This explicit call is what flags
    // the defaults when they differ from opening_.
    TrackChanges();
}

void CDbPolicyDlg::RunStore() {
    const DbPolicyValues values = Shown();
    EditOptionRow(*table_);
    table_->m_DB_DeleteParam = PackDeleteParam(values.age, values.count);
    table_->m_DB_DeleteType = DeleteTypeOf(values.ageRule, values.countRule);
    table_->Update();
    // Keeps storedParam_ in step with the written row, so a later RunClose judges from what was
    // just stored.
    storedParam_ = table_->m_DB_DeleteParam;
    // What is stored is now what a later change is compared with.
    opening_ = values;
    ClearChanged();
    NotifyNextRun(31);
    LoadOperationOptions();
}

void CDbPolicyDlg::RunClose() {
    const bool noPolicy = storedParam_ == 0;
    if (noPolicy) {
        // With no stored policy, the defaults are shown first. RunDefaults flags them when they
        // differ from opening_, so the question below offers to store them.
        Notify(Str(49), 31);
        RunDefaults();
    }
    bool cancelled = false;
    if (Changed()) {
        if (Ask(Str(84), 32)) {
            RunStore();
        } else if (noPolicy) {
            Notify(Str(85), 31);
            cancelled = true;
        }
    }
    // The table is closed and the options reloaded on every ending, whether or not anything was
    // stored.
    table_->Close();
    LoadOperationOptions();
    done(cancelled ? QDialog::Rejected : QDialog::Accepted);
}

void CDbPolicyDlg::InitializeLogs() { InitializeLogData(Messages()); }

}  // namespace ombrix
