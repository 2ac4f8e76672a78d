#pragma once
// Who may use the capture helper: root and the members of the group "ombrixview".

#include <sys/types.h>

#include <string>
#include <vector>

namespace ombrix::helper {

// The caller as the kernel recorded it for the socket: user, group and supplementary
// groups (SO_PEERCRED, SO_PEERGROUPS).
struct Caller {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// True when the caller is root, holds the group (as its group or a supplementary one), or
// its user belongs to the group by the system's group database (getgrouplist). Otherwise
// false with the reason, in English, in *why.
bool CallerMayCapture(const Caller& caller, const char* group, std::string* why);

}  // namespace ombrix::helper
