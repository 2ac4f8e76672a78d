#pragma once
// "각 IP별 추가 정보 설정": an alias and a description for each address of the monitored
// range, stored in the Option_IPAlias rows. The first opening on a range without rows
// creates them, in one transaction. Cells of the alias and description columns are
// edited in place with a single-line editor over the cell.
//
// Thread: UI thread. Holds its own Option_IPAlias table object for its life. The
// MessageBoxAsker must outlive the dialog.

#include <memory>

#include "ui/settings/CSettingsDialog.h"

class QLineEdit;
class QModelIndex;
class QTableView;

namespace ombrix {

class CRecordset_OptionIPAlias;
class IpAliasModel;

class CIpInfoDlg final : public CSettingsDialog {
    Q_OBJECT
public:
    // The largest range whose rows the dialog creates.
    static constexpr uint32_t kMaxAddresses = 65536;

    // Opens the table on OperationOptions' range and creates its rows when it has none
    // (store errors are thrown from here).
    CIpInfoDlg(QWidget* parent, MessageBoxAsker& messages);
    ~CIpInfoDlg() override;

    const IpAliasModel& Model() const { return *model_; }
    // Starts editing a cell, as a click on it does (the IP column is not editable).
    void EditCell(int row, int column);
    QLineEdit* CellEditor() const { return editor_; }

protected:
    void RunClose() override;
    void RunStore() override;
    void RunDefaults() override {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class EditedCellDelegate;

    void LoadRange();
    // Puts the editor's text into the cell being edited and hides the editor.
    void CommitEditor();
    void HideEditor();

    std::unique_ptr<CRecordset_OptionIPAlias> table_;
    IpAliasModel* model_ = nullptr;
    QTableView* list_ = nullptr;
    QLineEdit* editor_ = nullptr;
    EditedCellDelegate* delegate_ = nullptr;  // holds the cell being edited
    uint32_t begin_ = 0;
    uint32_t end_ = 0;
};

}  // namespace ombrix
