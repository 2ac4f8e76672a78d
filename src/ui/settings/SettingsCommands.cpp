/*
 * Maps a settings menu command to a new dialog of its type, runs it through the runner, and lets
 * the unique_ptr destroy it on return. The dialogs open the store while they are built, so
 * construction sits inside the try block. A StoreError there is shown with the error caption, and
 * the function returns -1 without running anything.
 */
#include "ui/settings/SettingsCommands.h"

#include <QDialog>

#include <memory>

#include "common/MessageBox.h"
#include "common/Strings.h"
#include "store/StoreError.h"
#include "ui/settings/CDbPolicyDlg.h"
#include "ui/settings/CIpInfoDlg.h"
#include "ui/settings/CMonitorPolicyDlg.h"
#include "ui/settings/COperationInfoDlg.h"

namespace ombrix {

bool IsSettingsCommand(int command) {
    return command == kCommandOperationInfo || command == kCommandMonitorPolicy ||
           command == kCommandIpInfo || command == kCommandDbPolicy;
}

int RunSettingsCommand(int command, QWidget* parent, MessageBoxAsker& messages,
                       AdapterSource& adapters, const DialogRunner& run) {
    std::unique_ptr<QDialog> dialog;
    try {
        switch (command) {
            case kCommandOperationInfo:
                dialog = std::make_unique<COperationInfoDlg>(parent, messages, adapters);
                break;
            case kCommandMonitorPolicy:
                dialog = std::make_unique<CMonitorPolicyDlg>(parent, messages);
                break;
            case kCommandIpInfo:
                dialog = std::make_unique<CIpInfoDlg>(parent, messages);
                break;
            case kCommandDbPolicy:
                dialog = std::make_unique<CDbPolicyDlg>(parent, messages);
                break;
            default:
                // An unknown command returns before any dialog exists, so run is never reached
                // with an empty pointer.
                return -1;
        }
    } catch (const StoreError& error) {
        messages.NotifyProblem(error.What(), LoadString(26));
        return -1;
    }
    // This call is outside the try block, so whatever the runner throws passes on to the caller.
    return run(*dialog);
}

}  // namespace ombrix
