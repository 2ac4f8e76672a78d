/*
 * Decides whether a socket caller may capture: root always, then any caller holding the named
 * group as primary or supplementary group, then a user the group database lists in it. Every
 * refusal fills why.
 */
#include "helper/CallerCheck.h"

#include <grp.h>
#include <pwd.h>

#include <vector>

namespace ombrix::helper {

bool CallerMayCapture(const Caller& caller, const char* group, std::string* why) {
    const uid_t uid = caller.uid;
    if (uid == 0) return true;
    const struct group* entry = getgrnam(group);
    if (!entry) {
        *why = std::string("the group '") + group + "' does not exist, so only root may capture";
        return false;
    }
    const gid_t allowed = entry->gr_gid;
    // Primary group first, then the supplementary groups the kernel recorded.
    if (caller.gid == allowed) return true;
    for (const gid_t held : caller.groups) {
        if (held == allowed) return true;
    }
    const passwd* user = getpwuid(uid);
    if (user) {
        // The group database as well: membership counts as soon as an administrator adds
        // the user, before the user's session picks the group up.
        int count = 64;
        std::vector<gid_t> groups(static_cast<size_t>(count));
        // getgrouplist fails when the buffer is too small and sets count to the size needed. One
        // retry with that size follows, and a second failure counts no groups.
        if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<size_t>(count));
            if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) count = 0;
        }
        for (int i = 0; i < count; ++i) {
            if (groups[static_cast<size_t>(i)] == allowed) return true;
        }
    }
    *why = "user " + (user ? std::string(user->pw_name) : std::to_string(uid)) +
           " is not a member of the group '" + group +
           "', which may capture: an administrator adds one with: adduser USER " + group;
    return false;
}

}  // namespace ombrix::helper
