/*
 * Holds the program's active string table, an id-to-text map filled on first use from the built-in
 * table. A language file, the language named in the machine registry root, or a translation of the
 * built-in texts can replace it. LoadString, LoadLanguageFile and TranslateBuiltInStrings first
 * call EnsureLoaded, so the one-time built-in load cannot later overwrite a table they installed.
 */
#include "common/Strings.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "common/Registry.h"

namespace ombrix {

// Generated from resources/strings/ko.txt at build time.
extern const char kBuiltInStringTable[];

namespace {

using Table = std::unordered_map<int, std::string>;

Table& ActiveTable() {
    static Table table;
    return table;
}

std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            default: out += text[i]; break;
        }
    }
    return out;
}

bool Parse(std::string_view content, Table* table) {
    while (!content.empty()) {
        const std::size_t eol = content.find('\n');
        std::string_view line = content.substr(0, eol);
        content = eol == std::string_view::npos ? std::string_view() : content.substr(eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Each entry is a decimal id, a tab, then escaped text; lines starting with # and lines
        // without a tab are skipped.
        if (line.empty() || line.front() == '#') continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        int id = 0;
        const auto [end, ec] = std::from_chars(line.data(), line.data() + tab, id);
        // The id must fill everything before the tab, so "12a" or " 12" skip the line. A repeated
        // id keeps the last text.
        if (ec != std::errc() || end != line.data() + tab) continue;
        (*table)[id] = Unescape(line.substr(tab + 1));
    }
    // If no entry was read, this fails, and ParseStringTable then keeps the active table.
    return !table->empty();
}

bool EnsureLoaded() {
    // The static initializer runs once, even when several threads call this.
    static const bool loaded = [] {
        UseBuiltInStrings();
        return true;
    }();
    return loaded;
}

}  // namespace

const std::string& LoadString(int id) {
    EnsureLoaded();
    static const std::string empty;
    const Table& table = ActiveTable();
    const auto it = table.find(id);
    // An unknown id gives a reference to an empty text instead of failing.
    return it == table.end() ? empty : it->second;
}

bool ParseStringTable(std::string_view content) {
    Table table;
    if (!Parse(content, &table)) return false;
    ActiveTable() = std::move(table);
    return true;
}

bool LoadLanguageFile(const std::string& path) {
    EnsureLoaded();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    return ParseStringTable(content.str());
}

bool LoadInstalledLanguage() {
    const std::string key = "SOFTWARE\\VELMORA INTERNATIONAL\\OmbrixViewer";
    const auto folder = Registry::ReadString(RegistryRoot::LocalMachine, key, "Path");
    const auto file = Registry::ReadString(RegistryRoot::LocalMachine, key, "Language");
    // Both the folder and the file name must be present and non-empty in the machine root before a
    // file is tried.
    if (!folder || !file || folder->empty() || file->empty()) return false;
    return LoadLanguageFile((std::filesystem::path(*folder) / *file).string());
}

void UseBuiltInStrings() { ParseStringTable(kBuiltInStringTable); }

void TranslateBuiltInStrings(const std::function<std::string(int id, const std::string& text)>& translate) {
    EnsureLoaded();
    Table table;
    // Starts from the built-in texts, not the active table, so a language file loaded earlier is
    // replaced.
    Parse(kBuiltInStringTable, &table);
    for (auto& [id, text] : table) {
        // An empty translation keeps the built-in text for that id.
        if (std::string translated = translate(id, text); !translated.empty()) text = std::move(translated);
    }
    ActiveTable() = std::move(table);
}

std::vector<std::pair<int, std::string>> BuiltInStrings() {
    Table table;
    Parse(kBuiltInStringTable, &table);
    std::vector<std::pair<int, std::string>> out(table.begin(), table.end());
    // Ids are unique, so sorting the pairs orders them by id.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace ombrix
