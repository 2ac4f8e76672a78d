#pragma once
// "DB 관리 정책 설정": the clean-up limits by age and by row count (DB_DeleteType and
// DB_DeleteParam of the one Option_Operation row), and the initialisation of the traffic
// log data.
//
// Thread: UI thread. Holds its own Option_Operation table object for its life. The
// MessageBoxAsker must outlive the dialog. Ends with Rejected on Esc, or when the user
// declines to store while no clean-up policy is stored; otherwise with Accepted.

#include <memory>

#include "ui/settings/CSettingsDialog.h"
#include "ui/settings/SettingsRules.h"

class QCheckBox;
class QComboBox;

namespace ombrix {

class CDbPolicyDlg final : public CSettingsDialog {
    Q_OBJECT
public:
    // Opens the table and shows the stored row (store errors are thrown from here).
    CDbPolicyDlg(QWidget* parent, MessageBoxAsker& messages);
    ~CDbPolicyDlg() override;

    DbPolicyValues Shown() const;

protected:
    void RunClose() override;
    void RunStore() override;
    void RunDefaults() override;

private:
    void BuildControls();
    void TrackChanges();
    void ShowValues(const DbPolicyValues& values);
    void InitializeLogs();

    std::unique_ptr<CRecordset_OptionOperation> table_;
    DbPolicyValues opening_;
    // DB_DeleteParam as read at opening or as last stored; 0 when the table had no row.
    int32_t storedParam_ = 0;
    QCheckBox* ageRule_ = nullptr;
    QCheckBox* countRule_ = nullptr;
    QComboBox* age_ = nullptr;
    QComboBox* count_ = nullptr;
};

}  // namespace ombrix
