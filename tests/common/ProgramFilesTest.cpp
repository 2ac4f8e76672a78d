// Where the program finds its run-time files and where a start from the menu keeps its data.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "TempDir.h"
#include "common/ProgramFiles.h"
#include "common/Registry.h"

namespace ombrix {
namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(ProgramFilesTest, SystemProgramFolders) {
    const struct {
        const char* dir;
        bool system;
    } cases[] = {{"/usr/bin", true},         {"/usr/local/bin", true}, {"/usr", true},
                 {"/bin", true},             {"/sbin/", true},         {"/usr/../usr/bin", true},
                 {"/usrx/bin", false},       {"/opt/ombrixview", false}, {"/home/u/build/src/app", false},
                 {"/tmp/usr/bin", false},    {"", false}};
    for (const auto& c : cases) EXPECT_EQ(IsSystemProgramDirectory(c.dir), c.system) << c.dir;
}

TEST(ProgramFilesTest, RunTimeFileBesideTheProgramThenInItsShareFolder) {
    // The test program stands in for ombrixview: its folder and ../share/ombrixview.
    const fs::path dir = ProgramDirectory();
    ASSERT_FALSE(dir.empty());
    const std::string name = "program-files-test-" + std::to_string(getpid()) + ".txt";
    const fs::path beside = dir / name;
    const fs::path shared = (dir / "../share/ombrixview" / name).lexically_normal();

    EXPECT_EQ(ProgramFilePath(name), beside.string()) << "neither exists: the path beside";
    Touch(shared);
    EXPECT_EQ(ProgramFilePath(name), shared.string());
    Touch(beside);
    EXPECT_EQ(ProgramFilePath(name), beside.string()) << "the build folder's copy comes first";

    testing::TempDir work(true);
    EXPECT_EQ(WorkingOrProgramFile(name), beside.string()) << "none in the working folder";
    Touch(work.path() / name);
    EXPECT_EQ(WorkingOrProgramFile(name), name) << "the user's own file in the working folder";
    EXPECT_EQ(WorkingOrProgramFile("/no/such/" + name), "/no/such/" + name) << "absolute paths stay";
    EXPECT_EQ(WorkingOrProgramFile("missing-" + name), "missing-" + name);

    fs::remove(beside);
    fs::remove(shared);
    fs::remove(shared.parent_path());
    fs::remove(shared.parent_path().parent_path());
}

TEST(ProgramFilesTest, UserDataFlagMovesTheWorkingFolderIntoTheDataFolder) {
    testing::TempDir scratch(true);
    const fs::path start = fs::current_path();
    ScopedEnv xdg("XDG_DATA_HOME", (scratch.path() / "xdg").string());
    std::string error;

    std::vector<std::string> args{"--headless"};
    EXPECT_TRUE(EnterUserDataFolderIfAsked(args, error));
    EXPECT_EQ(fs::current_path(), start) << "started from a terminal: the working folder stays";
    EXPECT_EQ(args, std::vector<std::string>{"--headless"});

    args = {"--user-data", "--headless", "--user-data"};
    ASSERT_TRUE(EnterUserDataFolderIfAsked(args, error)) << error;
    EXPECT_EQ(fs::current_path(), scratch.path() / "xdg" / "ombrixview") << "created and entered";
    EXPECT_EQ(args, std::vector<std::string>{"--headless"}) << "the flag is the launcher's, not the program's";
}

TEST(ProgramFilesTest, UserDataFolderFallsBackToHomeAndFailsClearly) {
    testing::TempDir scratch(true);
    ScopedEnv xdg("XDG_DATA_HOME", "relative/ignored");
    ScopedEnv home("HOME", scratch.path().string());
    EXPECT_EQ(UserDataDirectory(), (scratch.path() / ".local/share/ombrixview").string());

    // A data folder that cannot be made: the program must say so, not start elsewhere.
    Touch(scratch.path() / ".local");
    std::vector<std::string> args{"--user-data"};
    std::string error;
    EXPECT_FALSE(EnterUserDataFolderIfAsked(args, error));
    EXPECT_NE(error.find(".local/share/ombrixview"), std::string::npos) << error;
    EXPECT_EQ(fs::current_path(), scratch.path());

    ScopedEnv noHome("HOME", std::nullopt);
    args = {"--user-data"};
    EXPECT_FALSE(EnterUserDataFolderIfAsked(args, error));
    EXPECT_NE(error.find("HOME"), std::string::npos) << error;
}

TEST(ProgramFilesTest, PackagedMachineSettingsNameTheInstalledLanguageFile) {
    // The package's /etc/ombrixview/machine.reg, read by the registry stand-in.
    const char* data = std::getenv("OMBRIX_TEST_DATA");
    ASSERT_NE(data, nullptr);
    testing::TempDir registry;
    fs::copy_file((fs::path(data) / "../../packaging/machine.reg").lexically_normal(),
                  registry.path() / "machine.reg");
    ScopedEnv dir("OMBRIX_REGISTRY_DIR", registry.path().string());
    const std::string key = "SOFTWARE\\VELMORA INTERNATIONAL\\OmbrixViewer";
    EXPECT_EQ(Registry::ReadString(RegistryRoot::LocalMachine, key, "Path"), "/usr/share/ombrixview");
    EXPECT_EQ(Registry::ReadString(RegistryRoot::LocalMachine, key, "Language"), "ko.txt");
}

}  // namespace
}  // namespace ombrix
