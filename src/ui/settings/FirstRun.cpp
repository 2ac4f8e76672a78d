/*
 * Runs the three setup dialogs through the given runner, one after another. Each dialog is
 * destroyed before the next one is built, and the sequence stops at the first Rejected result.
 * After a cancel, every option row then found is deleted.
 */
#include "ui/settings/FirstRun.h"

#include <QDialog>

#include "store/Tables.h"
#include "ui/settings/CDbPolicyDlg.h"
#include "ui/settings/CMonitorPolicyDlg.h"
#include "ui/settings/COperationInfoDlg.h"

namespace ombrix {

int ExecDialog(QDialog& dialog) { return dialog.exec(); }

bool RunFirstRunSequence(QWidget* parent, MessageBoxAsker& messages, AdapterSource& adapters,
                         const DialogRunner& run) {
    CRecordset_OptionOperation table;
    if (QueryOptionRow(table)) return true;
    // The table is closed while the dialogs work through their own table objects. QueryOptionRow
    // reopens it if the rows must be deleted.
    table.Close();

    bool completed = false;
    {
        COperationInfoDlg operation(parent, messages, adapters);
        // Any result other than Rejected counts as completed, including results other than
        // Accepted.
        completed = run(operation) != QDialog::Rejected;
    }
    if (completed) {
        CMonitorPolicyDlg policy(parent, messages);
        completed = run(policy) != QDialog::Rejected;
    }
    if (completed) {
        CDbPolicyDlg cleanup(parent, messages);
        completed = run(cleanup) != QDialog::Rejected;
    }
    if (completed) return true;

    // A cancelled first run leaves no option row behind.
    if (QueryOptionRow(table)) {
        while (!table.IsEOF()) {
            table.Delete();
            table.MoveNext();
        }
    }
    table.Close();
    return false;
}

}  // namespace ombrix
