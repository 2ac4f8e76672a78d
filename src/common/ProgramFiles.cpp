/*
 * Locates the running program's folder and the run-time files that sit beside it or in the shared
 * folder. It also picks the per-user data folder and enters it. Every lookup goes through Exists,
 * which swallows file-system errors, so an unreadable path counts as absent.
 */
#include "common/ProgramFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace ombrix {

namespace fs = std::filesystem;

namespace {

constexpr const char* kShareFolder = "../share/ombrixview";

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

std::string ProgramDirectory() {
    std::error_code ec;
    // On failure the result is empty, and ProgramFilePath then looks for the bare name relative to
    // the working folder.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return {};
    return exe.parent_path().string();
}

bool IsSystemProgramDirectory(const std::string& dir) {
    const std::string path = fs::path(dir).lexically_normal().string();
    auto inside = [&](std::string_view root) {
        // The check for '/' after the prefix keeps "/usrlocal" outside, while "/usr/local/bin" is
        // inside.
        return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                                path[root.size()] == '/');
    };
    return inside("/usr") || inside("/bin") || inside("/sbin");
}

std::string ProgramFilePath(std::string_view name) {
    const fs::path dir = ProgramDirectory();
    const fs::path beside = dir / name;
    if (Exists(beside)) return beside.string();
    // From /usr/bin this normalizes /usr/bin/../share/ombrixview/NAME to
    // /usr/share/ombrixview/NAME.
    const fs::path shared = (dir / kShareFolder / name).lexically_normal();
    if (!dir.empty() && Exists(shared)) return shared.string();
    return beside.string();
}

std::string WorkingOrProgramFile(std::string_view name) {
    const fs::path path(name);
    if (path.is_absolute() || Exists(path)) return std::string(name);
    const std::string own = ProgramFilePath(name);
    return Exists(own) ? own : std::string(name);
}

std::string UserDataDirectory() {
    // A relative XDG_DATA_HOME is ignored and HOME is tried instead.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        return (fs::path(xdg) / "ombrixview").string();
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return (fs::path(home) / ".local/share/ombrixview").string();
    }
    return {};
}

bool EnterUserDataFolderIfAsked(std::vector<std::string>& args, std::string& error) {
    // std::erase removes every copy of the flag; zero removed means the flag was absent.
    if (std::erase(args, std::string(kUserDataFlag)) == 0) return true;
    const std::string dir = UserDataDirectory();
    if (dir.empty()) {
        error = "No user data folder: neither XDG_DATA_HOME nor HOME is set.";
        return false;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The working folder changes only when the folder exists or was created.
    if (!ec) fs::current_path(dir, ec);
    if (ec) {
        error = "Cannot use the data folder " + dir + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace ombrix
