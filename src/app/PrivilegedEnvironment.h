#pragma once
// As installed, the programs hold no capability: the capture helper (ombrixview-capture)
// alone holds cap_net_raw, so whatever a caller's environment makes them load or run,
// they do with the caller's own rights. That, not this file, is the defence. A start that
// holds a capability all the same (the service's ambient one, or a file capability an
// administrator set) is a secure-execution one: the dynamic loader already ignores
// LD_PRELOAD and its kin, but Qt and the libraries below it do not, and would load
// plugins, themes, input methods or GL drivers from folders and names that the caller's
// environment chooses, into a process that holds the capability. Before Qt starts, such a
// process keeps only the variables it needs (KeptInPrivilegedProcess); no list can name
// everything Qt and its libraries read, so it narrows the harm rather than ending it.
//
// Thread: call first thing in main, before any other thread exists.

#include <string_view>

namespace ombrix {

// True when this process holds privileges its caller may not: a secure-execution start
// (file capabilities or set-user-ID; AT_SECURE), or capabilities permitted to a user
// other than root (e.g. the service's ambient ones).
bool HoldsPrivileges();

// True for the variables a privileged process keeps: the display and session, the user's
// folders, the locale, the program's own OMBRIX_ settings, Qt's scaling, and
// QT_QPA_PLATFORM when it only names platforms (which then come from the system's plugin
// folder alone, no options). Everything else goes, notably QT_PLUGIN_PATH,
// QT_QPA_PLATFORM_PLUGIN_PATH, QT_QPA_GENERIC_PLUGINS, QT_QPA_PLATFORMTHEME,
// QT_STYLE_OVERRIDE, QT_IM_MODULE, GTK_*, GIO_*, LIBGL_* and LD_*.
bool KeptInPrivilegedProcess(std::string_view name, std::string_view value);

// When HoldsPrivileges(): removes every variable that is not KeptInPrivilegedProcess.
void ClearEnvironmentIfPrivileged();

}  // namespace ombrix
