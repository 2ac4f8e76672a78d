#pragma once
// The program's string table: id -> text. The texts come from the built-in table
// (resources/strings/ko.txt, compiled in) and may be replaced by an installed language
// file of the same format (one "id<TAB>text" line each; "\n", "\t" and "\\" escapes).

#include <string>
#include <string_view>

namespace ombrix {

// The text of string `id`; an empty string for an id that the table does not hold.
// Thread-safe once loading is done (loading happens at start, before any thread).
const std::string& LoadString(int id);

// Replaces the table by the language file at `path`. Returns false (and keeps the
// built-in table) when the file cannot be read or holds no entry.
bool LoadLanguageFile(const std::string& path);
// Restores the built-in table.
void UseBuiltInStrings();

// Parses the table format above into the active table; used by both loaders.
bool ParseStringTable(std::string_view content);

}  // namespace ombrix
