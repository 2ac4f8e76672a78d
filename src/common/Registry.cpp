/*
 * Keeps registry-style values in one text file per root, in the .reg export format. Each read or
 * write loads the whole file into a Hive: a case-insensitive map from key path to a map of value
 * names. Each value is a string, a 32-bit number or a byte list. A write changes one entry and
 * saves the whole hive through a temporary file and a rename. Nothing is cached between calls, so
 * the next read sees a write.
 */
#include "common/Registry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <variant>

namespace ombrix {
namespace {

namespace fs = std::filesystem;

using Value = std::variant<std::string, uint32_t, std::vector<uint8_t>>;

// Keys and value names compare case-insensitively (ASCII), as the registry's do.
struct Caseless {
    // Compares byte by byte after ASCII lowercasing, so "Path" and "PATH" name the same entry, and
    // keys are saved in case-insensitive order.
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](unsigned char x, unsigned char y) {
                                                return std::tolower(x) < std::tolower(y);
                                            });
    }
};
using Key = std::map<std::string, Value, Caseless>;
using Hive = std::map<std::string, Key, Caseless>;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Quote and backslash get a backslash before them and a newline becomes the two characters \n,
// which are the forms ParseQuoted turns back.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// Parses the quoted text that starts at line[*pos] == '"'; advances past the closing quote.
bool ParseQuoted(const std::string& line, std::size_t* pos, std::string* out) {
    if (*pos >= line.size() || line[*pos] != '"') return false;
    for (std::size_t i = *pos + 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            ++i;
            *out += line[i] == 'n' ? '\n' : line[i];
        } else if (line[i] == '"') {
            *pos = i + 1;
            return true;
        } else {
            *out += line[i];
        }
    }
    // Without a closing quote this fails and leaves pos unchanged, though out may already hold
    // part of the text.
    return false;
}

bool ParseValue(const std::string& text, Value* value) {
    // "dword:1f" gives 31; an empty number, or any text after the hex digits, is refused.
    if (text.rfind("dword:", 0) == 0) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(text.c_str() + 6, &end, 16);
        if (end == text.c_str() + 6 || *end != '\0') return false;
        *value = static_cast<uint32_t>(v);
        return true;
    }
    if (text.rfind("hex:", 0) == 0) {
        std::vector<uint8_t> bytes;
        std::stringstream in(text.substr(4));
        std::string byte;
        while (std::getline(in, byte, ',')) {
            // Empty items are skipped, so "hex:" yields an empty byte list and "hex:2c,,00" yields
            // two bytes. An item above ff, or one holding a non-hex character, fails the whole
            // value.
            if (byte.empty()) continue;
            char* end = nullptr;
            const unsigned long v = std::strtoul(byte.c_str(), &end, 16);
            if (*end != '\0' || v > 0xFF) return false;
            bytes.push_back(static_cast<uint8_t>(v));
        }
        *value = std::move(bytes);
        return true;
    }
    std::size_t pos = 0;
    std::string s;
    // Anything else must be one quoted string with nothing after its closing quote.
    if (!ParseQuoted(text, &pos, &s) || pos != text.size()) return false;
    *value = std::move(s);
    return true;
}

Hive Load(RegistryRoot root) {
    Hive hive;
    std::ifstream in(Registry::FilePath(root));
    std::string line;
    Key* current = nullptr;
    while (std::getline(in, line)) {
        // Drops the carriage return of files saved with CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            current = &hive[line.substr(1, line.size() - 2)];
            continue;
        }
        std::size_t pos = 0;
        std::string name;
        // Lines before the first header are ignored because current is still null, and the
        // format's first line is among them.
        if (!current || !ParseQuoted(line, &pos, &name) || pos >= line.size() ||
            line[pos] != '=') {
            continue;  // comments, headers and anything unreadable are skipped
        }
        Value value;
        // A value that fails to parse is dropped; a later line with the same name replaces an
        // earlier one.
        if (ParseValue(line.substr(pos + 1), &value)) (*current)[name] = std::move(value);
    }
    return hive;
}

bool Save(RegistryRoot root, const Hive& hive) {
    const fs::path path = Registry::FilePath(root);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // Writing a separate file first and renaming it over the real one means a reader sees either
    // the old file or the complete new one.
    const fs::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out) return false;
        out << "Windows Registry Editor Version 5.00\n";
        for (const auto& [keyName, key] : hive) {
            out << "\n[" << keyName << "]\n";
            for (const auto& [name, value] : key) {
                out << '"' << Escape(name) << "\"=";
                if (const auto* s = std::get_if<std::string>(&value)) {
                    out << '"' << Escape(*s) << "\"\n";
                } else if (const auto* d = std::get_if<uint32_t>(&value)) {
                    char hex[16];
                    // Written as eight lowercase hex digits: 1 becomes dword:00000001.
                    std::snprintf(hex, sizeof hex, "%08x", *d);
                    out << "dword:" << hex << '\n';
                } else {
                    out << "hex:";
                    const auto& bytes = std::get<std::vector<uint8_t>>(value);
                    for (std::size_t i = 0; i < bytes.size(); ++i) {
                        char hex[4];
                        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
                        out << (i ? "," : "") << hex;
                    }
                    out << '\n';
                }
            }
        }
        out.flush();
        // The stream check after flush catches write errors, such as a full disk, before the old
        // file is replaced.
        if (!out) return false;
    }
    fs::rename(temp, path, ec);
    return !ec;
}

template <typename T>
std::optional<T> Read(RegistryRoot root, const std::string& key, const std::string& name) {
    const Hive hive = Load(root);
    const auto k = hive.find(key);
    if (k == hive.end()) return std::nullopt;
    const auto v = k->second.find(name);
    if (v == k->second.end()) return std::nullopt;
    // A value stored with another type reads as absent, so a dword read with ReadString gives
    // nullopt.
    if (const T* typed = std::get_if<T>(&v->second)) return *typed;
    return std::nullopt;
}

bool Write(RegistryRoot root, const std::string& key, const std::string& name, Value value) {
    Hive hive = Load(root);
    // Through the caseless map an existing name keeps its stored spelling, and its value is
    // replaced whatever its type; a missing key is created.
    hive[key][name] = std::move(value);
    return Save(root, hive);
}

}  // namespace

std::string Registry::FilePath(RegistryRoot root) {
    const char* file = root == RegistryRoot::LocalMachine ? "machine.reg" : "user.reg";
    // OMBRIX_REGISTRY_DIR moves both roots into one folder. Otherwise the machine root is
    // /etc/ombrixview/machine.reg. The user root is $XDG_CONFIG_HOME/ombrixview/user.reg, or
    // $HOME/.config/ombrixview/user.reg when XDG_CONFIG_HOME is empty.
    if (const std::string dir = Env("OMBRIX_REGISTRY_DIR"); !dir.empty()) {
        return (fs::path(dir) / file).string();
    }
    if (root == RegistryRoot::LocalMachine) return (fs::path("/etc/ombrixview") / file).string();
    std::string base = Env("XDG_CONFIG_HOME");
    if (base.empty()) base = (fs::path(Env("HOME")) / ".config").string();
    return (fs::path(base) / "ombrixview" / file).string();
}

std::optional<std::string> Registry::ReadString(RegistryRoot root, const std::string& key,
                                                const std::string& name) {
    return Read<std::string>(root, key, name);
}

std::optional<uint32_t> Registry::ReadDword(RegistryRoot root, const std::string& key,
                                            const std::string& name) {
    return Read<uint32_t>(root, key, name);
}

std::optional<std::vector<uint8_t>> Registry::ReadBinary(RegistryRoot root,
                                                         const std::string& key,
                                                         const std::string& name) {
    return Read<std::vector<uint8_t>>(root, key, name);
}

bool Registry::WriteString(RegistryRoot root, const std::string& key, const std::string& name,
                           const std::string& value) {
    return Write(root, key, name, value);
}

bool Registry::WriteDword(RegistryRoot root, const std::string& key, const std::string& name,
                          uint32_t value) {
    return Write(root, key, name, value);
}

bool Registry::WriteBinary(RegistryRoot root, const std::string& key, const std::string& name,
                           const std::vector<uint8_t>& value) {
    return Write(root, key, name, value);
}

}  // namespace ombrix
