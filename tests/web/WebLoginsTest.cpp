/*
 * Checks the logins file from end to end. PasswordLine writes a salted line, LoginTable::Parse and
 * Load read such lines and Check compares passwords, UpdatePasswordFile adds, replaces or removes
 * one user, and LoginThrottle counts failures per address.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "web/WebLogins.h"

namespace ombrix {
namespace {

TEST(WebLogins, ChecksSaltedHashes) {
    // The line that is written must not contain the password text.
    const std::string line = PasswordLine("admin", "correct horse", 1000);
    EXPECT_EQ(line.find("correct"), std::string::npos);
    EXPECT_NE(PasswordLine("admin", "correct horse", 1000), line);  // a new salt each time
    std::string error;
    const auto table = LoginTable::Parse(line + "\n" + PasswordLine("other", "x", 1000) + "\n", error);
    ASSERT_TRUE(table) << error;
    EXPECT_TRUE(table->Check("admin", "correct horse"));
    EXPECT_TRUE(table->Check("admin", "correct horse"));  // remembered
    EXPECT_FALSE(table->Check("admin", "correct horsE"));
    EXPECT_FALSE(table->Check("admin", ""));
    EXPECT_FALSE(table->Check("nobody", "correct horse"));
    // A password that is right for admin does not open other, so each user is checked against its
    // own line.
    EXPECT_FALSE(table->Check("other", "correct horse"));
}

TEST(WebLogins, MalformedFilesAreRefused) {
    const char* bad[] = {
        "admin:secret",
        "admin:plain:1000:00:00",
        "ad min:pbkdf2-sha256:1000:0011:aa",
        "admin:pbkdf2-sha256:10:0011:aa",
        "admin:pbkdf2-sha256:1000:0g:aa",
    };
    for (const char* content : bad) {
        std::string error;
        EXPECT_FALSE(LoginTable::Parse(content, error)) << content;
        EXPECT_NE(error.find("line 1"), std::string::npos);
    }
}

TEST(WebLogins, TheFileIsChangedUserByUser) {
    // The process id in the folder name keeps parallel runs apart.
    const auto dir = std::filesystem::temp_directory_path() / ("web-logins-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "users").string();
    std::string error;
    ASSERT_TRUE(UpdatePasswordFile(path, "a", "one", error)) << error;
    ASSERT_TRUE(UpdatePasswordFile(path, "b", "two", error));
    ASSERT_TRUE(UpdatePasswordFile(path, "a", "three", error));  // changed
    auto table = LoginTable::Load(path, error);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Count(), 2u);
    EXPECT_TRUE(table->Check("a", "three"));
    EXPECT_FALSE(table->Check("a", "one"));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Mode 0640 means the owner reads and writes, the group only reads, and others get nothing.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ASSERT_TRUE(UpdatePasswordFile(path, "a", "", error));  // removed
    table = LoginTable::Load(path, error);
    EXPECT_EQ(table->Count(), 1u);
    EXPECT_FALSE(table->Check("a", "three"));
    std::filesystem::remove_all(dir);
}

TEST(WebLogins, ThrottleBlocksAnAddressAfterRepeatedFailures) {
    LoginThrottle throttle;
    // kFailures - 1 failures leave the address open, and one more blocks it. Another address stays
    // open, and Succeeded clears the block.
    for (int i = 0; i < LoginThrottle::kFailures - 1; ++i) throttle.Failed("10.0.0.1");
    EXPECT_FALSE(throttle.Blocked("10.0.0.1"));
    throttle.Failed("10.0.0.1");
    EXPECT_TRUE(throttle.Blocked("10.0.0.1"));
    EXPECT_FALSE(throttle.Blocked("10.0.0.2"));
    throttle.Succeeded("10.0.0.1");
    EXPECT_FALSE(throttle.Blocked("10.0.0.1"));
}

}  // namespace
}  // namespace ombrix
