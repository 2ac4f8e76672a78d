#pragma once
// The settings submenu of the tray menu: each command runs its dialog modally and then
// destroys it.
//
// Thread: UI thread.

#include "ui/settings/FirstRun.h"

namespace ombrix {

// The menu commands of the settings submenu.
inline constexpr int kCommandOperationInfo = 32781;  // COperationInfoDlg
inline constexpr int kCommandMonitorPolicy = 32782;  // CMonitorPolicyDlg
inline constexpr int kCommandIpInfo = 32783;         // CIpInfoDlg
inline constexpr int kCommandDbPolicy = 32789;       // CDbPolicyDlg

bool IsSettingsCommand(int command);

// Runs the dialog of `command` modally over `parent`. A store error while it opens is
// shown in a message box ("오류"); the dialog is not shown then. Returns the dialog's
// result, or -1 when the command is not a settings command or the dialog could not open.
int RunSettingsCommand(int command, QWidget* parent, MessageBoxAsker& messages,
                       AdapterSource& adapters, const DialogRunner& run = ExecDialog);

}  // namespace ombrix
