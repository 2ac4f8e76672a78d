// Who the capture helper serves, by the credentials the kernel recorded for its socket.
// The group is one that exists everywhere (root's, gid 0), so the cases need no setup.

#include "helper/CallerCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrix::helper {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

TEST(CallerMayCapture, RootTheGroupAndItsMembersOnly) {
    struct Case {
        const char* what;
        Caller caller;
        const char* group;
        bool allowed;
        const char* saying;  // part of the reason when refused
    };
    const Case cases[] = {
        {"root, whatever its group", {0, kNogroup, {}}, "root", true, ""},
        {"the group as the caller's group", {kNobody, 0, {}}, "root", true, ""},
        {"the group among the supplementary ones", {kNobody, kNogroup, {100, 0}}, "root", true, ""},
        {"no group of it", {kNobody, kNogroup, {100}}, "root", false, "is not a member of the group 'root'"},
        {"the advice names the group", {kNobody, kNogroup, {}}, "root", false, "adduser USER root"},
        {"a group that does not exist", {kNobody, 0, {0}}, "ombrix-no-such-group", false,
         "the group 'ombrix-no-such-group' does not exist"},
        {"root even then", {0, 0, {}}, "ombrix-no-such-group", true, ""},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(CallerMayCapture(c.caller, c.group, &why), c.allowed) << c.what;
        EXPECT_NE(why.find(c.saying), std::string::npos) << c.what << ": " << why;
        if (c.allowed) {
            EXPECT_TRUE(why.empty()) << c.what;
        }
    }
}

}  // namespace
}  // namespace ombrix::helper
