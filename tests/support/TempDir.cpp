/*
 * Creates a unique directory under the temporary folder with mkdtemp, optionally makes it the
 * working directory, and has the destructor undo both.
 */
#include "TempDir.h"

#include <stdlib.h>

#include <stdexcept>

namespace ombrix::testing {

TempDir::TempDir(bool enter) {
    std::string pattern = (std::filesystem::temp_directory_path() / "ombrix-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (enter) {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
}

// Restores the old working directory before removing the tree. Errors from both go into ec and are
// ignored.
TempDir::~TempDir() {
    std::error_code ec;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
}

}  // namespace ombrix::testing
