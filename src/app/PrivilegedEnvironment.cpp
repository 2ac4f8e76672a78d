/*
 * Decides whether this process holds rights its caller may not and, if it does, cuts the
 * environment down to an allowlist before Qt starts. HoldsPrivileges combines the loader's
 * secure-execution flag with a capget query. ClearEnvironmentIfPrivileged walks environ, copies
 * the entries that KeptInPrivilegedProcess accepts, clears everything, and then sets the copies
 * back.
 */
#include "app/PrivilegedEnvironment.h"

#include <linux/capability.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace ombrix {
namespace {

// Asks the kernel for the calling thread's capability sets with the version-3 header, which
// returns two 32-bit words covering capabilities 0 to 63. Any permitted or effective bit in either
// word counts as held.
bool PermittedCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // A failed query makes HoldsPrivileges err toward clearing the environment.
    if (syscall(SYS_capget, &header, data) != 0) return true;  // unknown: assume held
    return std::any_of(std::begin(data), std::end(data),
                       [](const __user_cap_data_struct& d) { return d.permitted != 0 || d.effective != 0; });
}

// substr clamps to the size of s, so a shorter name compares unequal instead of throwing: "LC"
// against "LC_" gives false.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

bool HoldsPrivileges() {
    if (getauxval(AT_SECURE) != 0) return true;
    // A real user id of 0 is not counted here, even with capabilities; only AT_SECURE makes such a
    // start count as privileged.
    return getuid() != 0 && PermittedCapabilities();
}

bool KeptInPrivilegedProcess(std::string_view name, std::string_view value) {
    static constexpr std::string_view kKept[] = {
        // display and session
        "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE",
        "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "DBUS_SESSION_BUS_ADDRESS",
        // the user and the user's folders
        "HOME", "USER", "LOGNAME", "PATH", "TERM", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
        "XDG_CACHE_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
        // locale and time (the loader itself refuses paths in these)
        "LANG", "LANGUAGE", "TZ",
        // Qt's scaling: numbers only
        "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
        "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_FONT_DPI",
    };
    // Exact, case-sensitive match on the name; the value is not looked at.
    if (std::find(std::begin(kKept), std::end(kKept), name) != std::end(kKept)) return true;
    // Every LC_ and OMBRIX_ variable is kept, whatever its value.
    if (StartsWith(name, "LC_") || StartsWith(name, "OMBRIX_")) return true;
    if (name == "QT_QPA_PLATFORM") {
        // "xcb", "wayland;xcb", "offscreen": names of the installed platforms, nothing more.
        return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
            // Any other character drops the variable. "wayland;xcb" is kept, while "xcb:foo" or a
            // value with '/' or '=' is removed.
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == ';';
        });
    }
    return false;
}

void ClearEnvironmentIfPrivileged() {
    if (!HoldsPrivileges()) return;
    std::vector<std::string> kept;
    // An entry without '=' is skipped, so it does not survive the clearenv below.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        // The text is copied into a std::string because environ is emptied before the kept entries
        // are set again.
        if (KeptInPrivilegedProcess(text.substr(0, equals), text.substr(equals + 1))) kept.emplace_back(text);
    }
    clearenv();
    for (const std::string& text : kept) {
        const size_t equals = text.find('=');
        // The split is at the first '=', so "A=b=c" sets A to "b=c". If a name appears twice, both
        // copies are kept and the later one overwrites the earlier.
        setenv(text.substr(0, equals).c_str(), text.c_str() + equals + 1, 1);
    }
}

}  // namespace ombrix
