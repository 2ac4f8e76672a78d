#pragma once
// "모니터링 감시 정책 설정": the usage policies of the local network and of the external
// line (time limit with its unit, speed limit, on or off) and the alert method, stored in
// the one Option_Operation row; and whether announced violations also go to the desktop's
// notifications, the user's registry value "notify".
//
// Thread: UI thread. Holds its own Option_Operation table object for its life. The
// MessageBoxAsker must outlive the dialog. Ends with Accepted after the closing sequence
// and with Rejected only on Esc.

#include <QString>

#include <array>
#include <memory>

#include "ui/settings/CSettingsDialog.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace ombrix {

class CMonitorPolicyDlg final : public CSettingsDialog {
    Q_OBJECT
public:
    // Opens the table and shows the stored row (store errors are thrown from here).
    CMonitorPolicyDlg(QWidget* parent, MessageBoxAsker& messages);
    ~CMonitorPolicyDlg() override;

    // The values compared for change tracking: the four edit texts (local time, local
    // speed, line time, line speed), the two policy switches, the alert method and the
    // desktop notifications.
    struct Values {
        std::array<QString, 4> texts;
        bool localPolicy = false;
        bool linePolicy = false;
        int alert = -1;  // -1: no option button ticked
        bool notify = true;
        bool operator==(const Values&) const = default;
    };
    Values Shown() const;

protected:
    void RunClose() override;
    void RunStore() override;
    void RunDefaults() override;

private:
    void BuildControls();
    void ShowAlert(int alert);
    void TrackChanges();
    bool Store();

    std::unique_ptr<CRecordset_OptionOperation> table_;
    Values stored_;
    int alert_ = -1;  // the selected alert method, the value that is stored
    std::array<QLineEdit*, 4> edits_{};
    QComboBox* localUnit_ = nullptr;
    QComboBox* lineUnit_ = nullptr;
    QCheckBox* localPolicy_ = nullptr;
    QCheckBox* linePolicy_ = nullptr;
    QButtonGroup* alerts_ = nullptr;
    QCheckBox* notify_ = nullptr;
};

}  // namespace ombrix
