/*
 * Keeps the web logins: writes salted PBKDF2-SHA256 lines into the users file, parses that file
 * into a LoginTable, checks HTTP Basic pairs against it, and counts failed logins per client
 * address. PasswordLine makes a line, Parse reads it back through Split and FromHex, and Check
 * recomputes the hash with Derive. Accepted pairs are cached in a Remembered block behind a
 * shared_ptr, guarded by its own mutex.
 */
#include "web/WebLogins.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace ombrix {

namespace {

constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kSaltBytes = 16;
// How long a pair accepted by Check is taken as correct without deriving its hash again.
constexpr auto kRemembered = std::chrono::minutes(5);

std::string Hex(const unsigned char* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// The inverse of Hex, lowercase only; an odd length or any other character yields nullopt. "a7"
// gives 10 × 16 + 7 = 167.
std::optional<std::string> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string Derive(const std::string& password, const std::string& salt, int iterations) {
    unsigned char out[kHashBytes];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations,
                      EVP_sha256(), sizeof out, out);
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

// The key of the remembered pairs: random per process, so the memory holds no hash that a
// password could be tried against elsewhere.
const std::string& ProcessKey() {
    static const std::string key = [] {
        unsigned char bytes[32];
        RAND_bytes(bytes, sizeof bytes);
        return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
    }();
    return key;
}

// The newline keeps pairs apart, since IsLoginName forbids a newline in a name.
std::string PairKey(const std::string& name, const std::string& password) {
    const std::string message = name + '\n' + password;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), ProcessKey().data(), static_cast<int>(ProcessKey().size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &size);
    return std::string(reinterpret_cast<char*>(out), size);
}

// Every separator ends a part, so "a::b" gives "a", "", "b" and an empty line gives one empty
// part; substr clamps the npos length, so the last part runs to the end.
std::vector<std::string> Split(std::string_view line, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = line.find(separator, start);
        parts.emplace_back(line.substr(start, at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

bool IsLoginName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string PasswordLine(const std::string& name, const std::string& password, int iterations) {
    unsigned char salt[kSaltBytes];
    RAND_bytes(salt, sizeof salt);
    const std::string saltText(reinterpret_cast<char*>(salt), sizeof salt);
    const std::string hash = Derive(password, saltText, iterations);
    return name + ":pbkdf2-sha256:" + std::to_string(iterations) + ":" + Hex(salt, sizeof salt) + ":" +
           Hex(reinterpret_cast<const unsigned char*>(hash.data()), hash.size());
}

bool UpdatePasswordFile(const std::string& path, const std::string& name, const std::string& password,
                        std::string& error) {
    std::vector<std::string> kept;
    if (std::ifstream in(path); in) {
        for (std::string line; std::getline(in, line);) {
            // Drops blank lines and every line whose text before its first colon is `name`, so the
            // user appears at most once afterwards; comment lines stay.
            if (!line.empty() && line.substr(0, line.find(':')) != name) kept.push_back(line);
        }
    }
    // An empty password leaves the user out, which is how a login is removed.
    if (!password.empty()) kept.push_back(PasswordLine(name, password));
    const std::string temporary = path + ".new";
    // The temporary is created with no permissions for others; its mode is then set to 0640 before
    // the rename.
    const mode_t old = umask(027);
    std::ofstream out(temporary, std::ios::trunc);
    umask(old);
    for (const std::string& line : kept) out << line << '\n';
    out.close();
    // A changed file keeps its owner and group (the service's group reads it).
    struct stat before {};
    const bool existed = stat(path.c_str(), &before) == 0;
    // Copying owner and group may fail for a user other than root; that is accepted, and only a
    // failing chown as root aborts.
    const bool owned = !existed || chown(temporary.c_str(), before.st_uid, before.st_gid) == 0 || geteuid() != 0;
    // Writing a temporary and renaming it over the path means readers see the old file or the
    // whole new one; any failure removes the temporary and leaves the old file.
    if (!out || !owned || chmod(temporary.c_str(), 0640) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

std::optional<LoginTable> LoginTable::Parse(std::string_view content, std::string& error) {
    LoginTable table;
    // Counts every line, blank and comment lines included, so the error names the line as an
    // editor shows it.
    int number = 0;
    for (const std::string& line : Split(content, '\n')) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> parts = Split(line, ':');
        std::optional<std::string> salt, hash;
        int iterations = 0;
        if (parts.size() == 5 && IsLoginName(parts[0]) && parts[1] == "pbkdf2-sha256") {
            iterations = std::atoi(parts[2].c_str());
            salt = FromHex(parts[3]);
            hash = FromHex(parts[4]);
        }
        // Iterations must lie from 1000 to 10,000,000; atoi gives 0 for non-digits, which falls
        // below the range.
        if (!salt || !hash || hash->size() != kHashBytes || iterations < 1000 || iterations > 10000000) {
            error = "line " + std::to_string(number) + " is not NAME:pbkdf2-sha256:ITERATIONS:SALT:HASH";
            return std::nullopt;
        }
        table.users_[parts[0]] = {iterations, *salt, *hash};
    }
    return table;
}

std::optional<LoginTable> LoginTable::Load(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    auto table = Parse(content.str(), error);
    if (!table) error = path + ": " + error;
    return table;
}

bool LoginTable::Check(const std::string& name, const std::string& password) const {
    const auto user = users_.find(name);
    if (user == users_.end()) return false;
    const std::string key = PairKey(name, password);
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(recent_->mutex);
        const auto it = recent_->checked.find(key);
        // A cached pair younger than kRemembered skips the derivation; an unknown name is refused
        // before the cache is consulted.
        if (it != recent_->checked.end() && now - it->second < kRemembered) return true;
    }
    const std::string hash = Derive(password, user->second.salt, user->second.iterations);
    if (CRYPTO_memcmp(hash.data(), user->second.hash.data(), kHashBytes) != 0) return false;
    std::lock_guard lock(recent_->mutex);
    // Past 1024 entries the whole cache is emptied rather than pruned, bounding its memory; later
    // logins simply derive again.
    if (recent_->checked.size() > 1024) recent_->checked.clear();
    recent_->checked[key] = now;
    return true;
}

bool LoginThrottle::Blocked(const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto it = records_.find(address);
    if (it == records_.end()) return false;
    // A record idle longer than kWindow is erased on the spot, so the address is free again.
    if (std::chrono::steady_clock::now() - it->second.last > kWindow) {
        records_.erase(it);
        return false;
    }
    return it->second.failures >= kFailures;
}

void LoginThrottle::Failed(const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // When the map is full, stale records are pruned first; if it is still full, a new address
    // goes unrecorded, which bounds memory at kMaxAddresses.
    if (records_.size() >= kMaxAddresses) {
        std::erase_if(records_, [now](const auto& r) { return now - r.second.last > kWindow; });
    }
    if (records_.size() >= kMaxAddresses && !records_.contains(address)) return;
    Record& r = records_[address];
    // Failures older than the window restart the count; with kFailures 5, a fifth failure, each
    // within 60 seconds of the one before, blocks the address.
    if (now - r.last > kWindow) r.failures = 0;
    ++r.failures;
    r.last = now;
}

void LoginThrottle::Succeeded(const std::string& address) {
    std::lock_guard lock(mutex_);
    records_.erase(address);
}

}  // namespace ombrix
