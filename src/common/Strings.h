#pragma once
// The program's string table: id -> text. The texts come from the built-in table
// (resources/strings/ko.txt, compiled in) and may be replaced by an installed language
// file of the same format (one "id<TAB>text" line each; "\n", "\t" and "\\" escapes).

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix {

// The text of string `id`; an empty string for an id that the table does not hold.
// Thread-safe once loading is done (loading happens at start, before any thread).
const std::string& LoadString(int id);

// Replaces the table by the language file at `path`. Returns false (and keeps the
// built-in table) when the file cannot be read or holds no entry.
bool LoadLanguageFile(const std::string& path);
// Loads the language file that the installation names: the machine registry's "Path"
// (installation folder) and "Language" (file name in it) under
// "SOFTWARE\VELMORA INTERNATIONAL\OmbrixViewer". Returns false, keeping the built-in
// table, when either value is missing or the file cannot be loaded. Called once at start.
bool LoadInstalledLanguage();
// Restores the built-in table.
void UseBuiltInStrings();
// Rebuilds the table from the built-in one with each text replaced by
// `translate(id, builtInText)`; an empty result keeps the built-in text. The desktop program
// passes the chosen language's translation of the string table through here.
void TranslateBuiltInStrings(const std::function<std::string(int id, const std::string& text)>& translate);
// Every entry of the built-in table, in id order (for the translation tools and tests).
std::vector<std::pair<int, std::string>> BuiltInStrings();

// Parses the table format above into the active table; used by both loaders.
bool ParseStringTable(std::string_view content);

}  // namespace ombrix
