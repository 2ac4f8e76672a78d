#pragma once
// "모니터링에 사용할 기본정보 설정": the capture adapter, the monitored address range and
// the capacities of the local network and of the external line, stored in the one
// Option_Operation row (AdapterIdx, IpRange_begin/end, bLocalMonitor and the four steps).
//
// Thread: UI thread. Holds its own Option_Operation table object for its life. The
// MessageBoxAsker must outlive the dialog. Ends with Accepted after the closing sequence,
// with Rejected on Esc or when the user declines to store while no row exists.

#include <memory>

#include "ui/settings/CSettingsDialog.h"
#include "ui/settings/SettingsRules.h"

class QCheckBox;
class QComboBox;

namespace ombrix {

class AdapterSource;
class CIpAddressCtrl;

class COperationInfoDlg final : public CSettingsDialog {
    Q_OBJECT
public:
    // Opens the table and shows the stored row (store errors are thrown from here).
    COperationInfoDlg(QWidget* parent, MessageBoxAsker& messages, AdapterSource& adapters);
    ~COperationInfoDlg() override;

    // The values the controls show now.
    OperationInfoValues Shown() const;

protected:
    void RunClose() override;
    void RunStore() override;
    void RunDefaults() override;

private:
    void BuildControls();
    void FillLists(AdapterSource& adapters);
    void ShowValues(const OperationInfoValues& values);
    // Compares every control with its opening value; a difference marks a change.
    void TrackChanges();
    void UpdateLocalLists();
    // Stores the shown values; false when the range is refused (nothing stored).
    bool Store();

    std::unique_ptr<CRecordset_OptionOperation> table_;
    OperationInfoValues opening_;
    QComboBox* adapter_ = nullptr;
    CIpAddressCtrl* begin_ = nullptr;
    CIpAddressCtrl* end_ = nullptr;
    QCheckBox* localMonitor_ = nullptr;
    std::array<QComboBox*, 4> steps_{};
};

}  // namespace ombrix
