/*
 * Tests the Registry value store, which the fixture points at a fresh temporary directory through
 * the OMBRIX_REGISTRY_DIR environment variable, so each test starts with nothing stored. Values
 * written under a root and type read back only with that same root and type, and key and value
 * names match without regard to letter case. A file at the path FilePath gives for a root may also
 * be written by hand in the registry-editor text format; it is read with its malformed lines
 * skipped, while the good lines before them still count.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "TempDir.h"
#include "common/Registry.h"

namespace ombrix {
namespace {

class RegistryTest : public ::testing::Test {
protected:
    // The variable is set before any test body runs and removed before dir_ is destroyed, so tests
    // after this fixture do not inherit its directory.
    RegistryTest() { setenv("OMBRIX_REGISTRY_DIR", dir_.path().c_str(), 1); }
    ~RegistryTest() override { unsetenv("OMBRIX_REGISTRY_DIR"); }
    testing::TempDir dir_;
};

constexpr const char* kUserKey = "SOFTWARE\\Velmora Network Traffic Viewer";

TEST_F(RegistryTest, ValuesRoundTripByTypeAndRoot) {
    EXPECT_TRUE(Registry::WriteDword(RegistryRoot::CurrentUser, kUserKey, "bits", 1));
    // Quotes, a backslash and multi-byte UTF-8 text in one value make the round trip cover the
    // characters a text file format has to carry intact.
    EXPECT_TRUE(Registry::WriteString(RegistryRoot::CurrentUser, kUserKey, "name", "a \"q\" \\ 한"));
    EXPECT_TRUE(Registry::WriteBinary(RegistryRoot::CurrentUser, kUserKey, "viewpos", {0, 1, 255}));
    EXPECT_EQ(Registry::ReadDword(RegistryRoot::CurrentUser, kUserKey, "bits"), 1u);
    // Key path and value name in other letter case still find the value.
    EXPECT_EQ(Registry::ReadDword(RegistryRoot::CurrentUser, "software\\velmora network traffic viewer", "BITS"), 1u);
    EXPECT_EQ(Registry::ReadString(RegistryRoot::CurrentUser, kUserKey, "name"), "a \"q\" \\ 한");
    EXPECT_EQ(Registry::ReadBinary(RegistryRoot::CurrentUser, kUserKey, "viewpos"),
              (std::vector<uint8_t>{0, 1, 255}));
    // Wrong type, wrong root and missing names read as absent.
    EXPECT_EQ(Registry::ReadString(RegistryRoot::CurrentUser, kUserKey, "bits"), std::nullopt);
    // The same key under LocalMachine is a separate store and holds nothing here.
    EXPECT_EQ(Registry::ReadDword(RegistryRoot::LocalMachine, kUserKey, "bits"), std::nullopt);
    EXPECT_EQ(Registry::ReadDword(RegistryRoot::CurrentUser, kUserKey, "iec"), std::nullopt);
}

TEST_F(RegistryTest, HandWrittenFileIsReadAndGarbageSkipped) {
    // Writing the file directly checks that the reader accepts text written outside Registry,
    // header line included.
    std::ofstream(Registry::FilePath(RegistryRoot::LocalMachine))
        << "Windows Registry Editor Version 5.00\n\n"
           "[SOFTWARE\\VELMORA INTERNATIONAL\\OmbrixViewer]\n"
           "\"Path\"=\"/opt/ombrixview\"\n"
           "\"Language\"=dword:zz\n"
           "garbage\n"
           "\"Broken\n";
    EXPECT_EQ(Registry::ReadString(RegistryRoot::LocalMachine,
                                   "SOFTWARE\\VELMORA INTERNATIONAL\\OmbrixViewer", "Path"),
              "/opt/ombrixview");
    // "dword:zz" has no hex digits, so the value reads as absent while the good line before it
    // still reads.
    EXPECT_EQ(Registry::ReadDword(RegistryRoot::LocalMachine,
                                  "SOFTWARE\\VELMORA INTERNATIONAL\\OmbrixViewer", "Language"),
              std::nullopt);
}

}  // namespace
}  // namespace ombrix
