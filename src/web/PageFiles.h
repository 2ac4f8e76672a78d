#pragma once
// The page's files, built into the program (the page, its script, style, the string table
// of both languages and the charting library): no request names a file on disk.

#include <string_view>

namespace ombrix {

struct PageFile {
    std::string_view path;  // "/app.js"
    std::string_view type;  // its Content-Type
    std::string_view body;
};

// The file served at `path`, or null.
const PageFile* FindPageFile(std::string_view path);

}  // namespace ombrix
