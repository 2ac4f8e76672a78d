#pragma once
// A fresh directory under the system's temporary folder, removed with its contents when
// the object goes away. Optionally the process's working directory for its lifetime.

#include <filesystem>
#include <string>

namespace ombrix::testing {

class TempDir {
public:
    explicit TempDir(bool enter = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

}  // namespace ombrix::testing
