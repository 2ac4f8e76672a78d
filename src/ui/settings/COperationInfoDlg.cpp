/*
 * Edits the capture adapter, the monitored address range, the four bandwidth step lists and the
 * local-monitoring switch held in the option row. The constructor fills the adapter list from
 * AdapterSource and each step list with kStepCount texts, then shows the row through ShowValues.
 * It keeps the result as opening_ and enables the local step lists only while local monitoring is
 * ticked. TrackChanges raises the changed flag on any difference from opening_. Store checks the
 * range with IsStorableRange before writing anything, then makes what it wrote the new comparison
 * point. RunClose shows the defaults when there is no row and asks to store pending changes. It
 * stays open on a refused range and ends with Rejected when the user declines while no row exists.
 */
#include "ui/settings/COperationInfoDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/Ipv4.h"
#include "store/Options.h"
#include "store/Tables.h"
#include "ui/core/UiText.h"
#include "ui/settings/AdapterSource.h"
#include "widgets/CIpAddressCtrl.h"
#include "widgets/DialogUnits.h"

namespace ombrix {

COperationInfoDlg::COperationInfoDlg(QWidget* parent, MessageBoxAsker& messages,
                                     AdapterSource& adapters)
    : CSettingsDialog(parent, messages, tr("모니터링에 사용할 기본정보 설정"), tr("설정(&S)"),
                      tr("닫기(&C)")),
      table_(std::make_unique<CRecordset_OptionOperation>()) {
    setObjectName(QStringLiteral("COperationInfoDlg"));
    BuildControls();
    // Filled after BuildControls has connected the lists, so adding the first items emits
    // currentIndexChanged. The ClearChanged at the end of the constructor drops the flag this
    // raises.
    FillLists(adapters);

    if (QueryOptionRow(*table_)) {
        const CRecordset_OptionOperation& row = *table_;
        OperationInfoValues shown;
        // An address text that does not parse is shown as 0.
        shown.begin = ipv4::ParseDotted(row.m_IpRange_begin).value_or(0);
        shown.end = ipv4::ParseDotted(row.m_IpRange_end).value_or(0);
        shown.steps = {row.m_Local_MaxDNStep, row.m_Local_MaxUPStep, row.m_Internet_MaxDNStep,
                       row.m_Internet_MaxUPStep};
        shown.localMonitor = row.m_bLocalMonitor != 0;
        shown.adapter = row.m_AdapterIdx;
        ShowValues(shown);
    } else {
        // No row yet: the address fields stay empty and the lists unselected.
        adapter_->setCurrentIndex(ListPosition(*adapter_, OperationOptions.AdapterIdx));
        begin_->Clear();
        end_->Clear();
    }
    // Taken after every control is filled, so values read from the row do not count as a change.
    opening_ = Shown();
    // toggled fires only when the check state changes. A row with local monitoring off leaves the
    // box in its initial unchecked state and emits nothing, so the lists are enabled or disabled
    // here explicitly.
    UpdateLocalLists();
    ClearChanged();
}

COperationInfoDlg::~COperationInfoDlg() = default;

void COperationInfoDlg::BuildControls() {
    const DialogUnits du(font());
    resize(du.Size(246, 281));

    auto* adapterGroup = new QGroupBox(tr("모니터링 네트워크 어뎁터"), this);
    auto* adapterLayout = new QVBoxLayout(adapterGroup);
    adapterLayout->addWidget(
        new QLabel(tr("현재 설치된 네트워크 어뎁터 중 선택된 어뎁터만을 모니터링 합니다."), adapterGroup));
    adapter_ = new QComboBox(adapterGroup);
    adapter_->setObjectName(QStringLiteral("adapterList"));
    adapterLayout->addWidget(adapter_);
    Body()->addWidget(adapterGroup);

    auto* rangeGroup = new QGroupBox(tr("모니터링 IP 대역 설정"), this);
    auto* rangeLayout = new QVBoxLayout(rangeGroup);
    rangeLayout->addWidget(ExplanationLabel(
        {tr("여기서 설정된 값은 트래픽(Traffic)을 모니터링 할 IP들을 식별하는 모니"),
         tr("터링 영역 값으로 사용됩니다. 일정한 범위의 값으로 설정되며, 별개의 두 "),
         tr("Network를 동시에 모니터링 할 수 없습니다.")},
        rangeGroup));
    auto* rangeRow = new QHBoxLayout;
    begin_ = new CIpAddressCtrl(rangeGroup);
    end_ = new CIpAddressCtrl(rangeGroup);
    begin_->setObjectName(QStringLiteral("rangeBegin"));
    end_->setObjectName(QStringLiteral("rangeEnd"));
    rangeRow->addWidget(new QLabel(tr("IP 범위:"), rangeGroup));
    rangeRow->addWidget(begin_);
    rangeRow->addWidget(new QLabel(QStringLiteral("~"), rangeGroup));
    rangeRow->addWidget(end_);
    rangeRow->addStretch(1);
    rangeLayout->addLayout(rangeRow);
    Body()->addWidget(rangeGroup);

    auto* bandGroup = new QGroupBox(tr("기준 대역폭값 설정"), this);
    auto* bandLayout = new QVBoxLayout(bandGroup);
    bandLayout->addWidget(ExplanationLabel(
        {tr("'내부 네트워크 BW'는 일반적으로 사용하는 허브의 최대 처리 대역값으로"),
         tr("설정하며, '외부 네트워크의 BW'는 현재 외부 네트워크 연결을 위하여 사"),
         tr("용하는 전용선의 대역폭을 설정합니다.")},
        bandGroup));
    static const char* const kStepNames[4] = {"localDownStep", "localUpStep", "lineDownStep",
                                              "lineUpStep"};
    for (int i = 0; i < 4; ++i) {
        steps_[i] = new QComboBox(bandGroup);
        steps_[i]->setObjectName(QString::fromLatin1(kStepNames[i]));
    }
    auto addSteps = [&](QComboBox* down, QComboBox* up) {
        auto* grid = new QHBoxLayout;
        grid->addSpacing(du.X(8));
        grid->addWidget(new QLabel(tr("DownLoad:"), bandGroup));
        grid->addWidget(down, 1);
        grid->addSpacing(du.X(6));
        grid->addWidget(new QLabel(tr("UpLoad:"), bandGroup));
        grid->addWidget(up, 1);
        bandLayout->addLayout(grid);
    };
    auto* localTitle = new QHBoxLayout;
    localTitle->addWidget(new QLabel(tr("[ 로컬(local) 네트워크의 최대 대역폭(BandWidth) ]"), bandGroup));
    localMonitor_ = new QCheckBox(bandGroup);
    localMonitor_->setObjectName(QStringLiteral("localMonitorCheck"));
    localTitle->addWidget(localMonitor_);
    localTitle->addStretch(1);
    bandLayout->addLayout(localTitle);
    addSteps(steps_[0], steps_[1]);
    bandLayout->addWidget(new QLabel(tr("[ 외부 전용선의 네트워크의 최대 대역폭(BandWidth) ]"), bandGroup));
    addSteps(steps_[2], steps_[3]);
    Body()->addWidget(bandGroup);

    connect(adapter_, &QComboBox::currentIndexChanged, this, [this] { TrackChanges(); });
    connect(begin_, &CIpAddressCtrl::AddressChanged, this, [this] { TrackChanges(); });
    connect(end_, &CIpAddressCtrl::AddressChanged, this, [this] { TrackChanges(); });
    for (QComboBox* list : steps_) {
        connect(list, &QComboBox::currentIndexChanged, this, [this] { TrackChanges(); });
    }
    // toggled, unlike clicked, also fires on setChecked in code. So ShowValues and RunDefaults
    // keep the local lists' enabled state in step.
    connect(localMonitor_, &QCheckBox::toggled, this, [this] {
        UpdateLocalLists();
        TrackChanges();
    });
}

void COperationInfoDlg::FillLists(AdapterSource& adapters) {
    std::vector<std::string> texts;
    // Whatever texts were returned are added even when the call fails, and the notice follows.
    const bool ok = adapters.List(texts);
    for (const std::string& text : texts) adapter_->addItem(FromUtf8(text));
    if (!ok) Notify(tr("어뎁터 정보를 얻어올 수 없습니다."), 26);
    for (QComboBox* list : steps_) {
        for (int i = 0; i < kStepCount; ++i) list->addItem(FromUtf8(StepText(i)));
    }
}

OperationInfoValues COperationInfoDlg::Shown() const {
    OperationInfoValues values;
    values.begin = begin_->Address();
    values.end = end_->Address();
    // A list with no item selected gives -1, which the comparison with opening_ treats as a
    // distinct value.
    for (int i = 0; i < 4; ++i) values.steps[i] = steps_[i]->currentIndex();
    values.adapter = adapter_->currentIndex();
    values.localMonitor = localMonitor_->isChecked();
    return values;
}

void COperationInfoDlg::ShowValues(const OperationInfoValues& values) {
    begin_->SetAddress(values.begin);
    end_->SetAddress(values.end);
    for (int i = 0; i < 4; ++i) {
        steps_[i]->setCurrentIndex(ListPosition(*steps_[i], values.steps[i]));
    }
    localMonitor_->setChecked(values.localMonitor);
    adapter_->setCurrentIndex(ListPosition(*adapter_, values.adapter));
}

void COperationInfoDlg::TrackChanges() {
    // The flag is never cleared here: changing a control back still leaves it set.
    if (Shown() != opening_) MarkChanged();
}

void COperationInfoDlg::UpdateLocalLists() {
    // Only the two local lists follow the switch; the external line's lists stay enabled.
    steps_[0]->setEnabled(localMonitor_->isChecked());
    steps_[1]->setEnabled(localMonitor_->isChecked());
}

bool COperationInfoDlg::Store() {
    const OperationInfoValues values = Shown();
    // A refused range returns before EditOptionRow, so the row and opening_ are left as they were.
    if (!IsStorableRange(values.begin, values.end)) {
        Notify(tr("유효한 값이 아닙니다."), 28);
        return false;
    }
    EditOptionRow(*table_);
    CRecordset_OptionOperation& row = *table_;
    row.m_bLocalMonitor = values.localMonitor ? 1 : 0;
    row.m_IpRange_begin = ipv4::FormatDotted(values.begin);
    row.m_IpRange_end = ipv4::FormatDotted(values.end);
    row.m_Local_MaxDNStep = values.steps[0];
    row.m_Local_MaxUPStep = values.steps[1];
    row.m_Internet_MaxDNStep = values.steps[2];
    row.m_Internet_MaxUPStep = values.steps[3];
    // An adapter list without a selection stores the first adapter: the index counts
    // from 0 and the capture start looks it up by position.
    row.m_AdapterIdx = std::max(values.adapter, 0);
    // For example, a shown adapter index of -1 has been written above as 0.
    table_->Update();

    // What is stored is now what a later change is compared with, so changing a control
    // back to its value at opening still counts as a change to store.
    opening_ = values;
    ClearChanged();
    // The message carries caption 31, while RunClose's own messages use 86.
    NotifyNextRun(31);
    LoadOperationOptions();
    return true;
}

void COperationInfoDlg::RunStore() { Store(); }

void COperationInfoDlg::RunDefaults() {
    const DefaultRange range = DefaultMonitoredRange();
    if (!range.error.empty()) Notify(FromUtf8(range.error), 26);
    // A default address that does not parse leaves that field as it was; an error text is shown
    // first.
    if (auto begin = ipv4::ParseDotted(range.begin)) begin_->SetAddress(*begin);
    if (auto end = ipv4::ParseDotted(range.end)) end_->SetAddress(*end);
    const COperationOptions defaults = DefaultOperationOptions();
    const std::array<int, 4> steps{defaults.Local_MaxDNStep, defaults.Local_MaxUPStep,
                                   defaults.Internet_MaxDNStep, defaults.Internet_MaxUPStep};
    // Default step values are used as list positions directly, not through ListPosition.
    for (int i = 0; i < 4; ++i) steps_[i]->setCurrentIndex(steps[i]);
    localMonitor_->setChecked(defaults.bLocalMonitor != 0);
    adapter_->setCurrentIndex(ListPosition(*adapter_, defaults.AdapterIdx));
    TrackChanges();
}

void COperationInfoDlg::RunClose() {
    // The row is queried again at close. Without one, the defaults are shown and TrackChanges
    // flags them when they differ from opening_.
    const bool hadRow = QueryOptionRow(*table_);
    if (!hadRow) {
        Notify(Str(49), 86);
        RunDefaults();
    }
    if (Changed()) {
        if (Ask(Str(84), 32)) {
            // A refused range stores nothing: the dialog stays open (after the refusal)
            // instead of ending as if the settings had been stored.
            if (!Store()) return;
        } else if (!hadRow) {
            Notify(Str(85), 86);
            // Declining with no row closes the table without reloading the options and ends with
            // Rejected.
            table_->Close();
            done(QDialog::Rejected);
            return;
        }
    }
    // Reached when nothing was changed, the user declined while a row exists, or Store succeeded.
    table_->Close();
    LoadOperationOptions();
    done(QDialog::Accepted);
}

}  // namespace ombrix
