#pragma once
// The web server's logins: a file with one user per line,
//   NAME:pbkdf2-sha256:ITERATIONS:SALT_HEX:HASH_HEX
// (PBKDF2-HMAC-SHA256 from OpenSSL, a random 16-byte salt per user). No password is ever
// kept in the clear; `ombrixview --web-password USER` writes the lines.
//
// Thread: LoginTable and LoginThrottle are safe to share between the server's threads.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ombrix {

inline constexpr int kPasswordIterations = 200000;

// 1 to 64 of A-Z a-z 0-9 . _ -
bool IsLoginName(std::string_view name);

// A line of the file for `name` with `password`, salted at random.
std::string PasswordLine(const std::string& name, const std::string& password,
                         int iterations = kPasswordIterations);

// Sets (an empty password: removes) `name` in the file at `path`, keeping the other
// lines, written anew with mode 0640. False with `error`.
bool UpdatePasswordFile(const std::string& path, const std::string& name, const std::string& password,
                        std::string& error);

class LoginTable {
public:
    // Reads the file; nullopt with `error` when it cannot be read or a line is malformed.
    static std::optional<LoginTable> Load(const std::string& path, std::string& error);
    static std::optional<LoginTable> Parse(std::string_view content, std::string& error);

    // True when `name` exists and `password` is its password. A pair checked true is
    // remembered (as a keyed hash) for a few minutes, so HTTP Basic does not cost a key
    // derivation per request.
    bool Check(const std::string& name, const std::string& password) const;
    std::size_t Count() const { return users_.size(); }

private:
    LoginTable() = default;
    struct Entry {
        int iterations;
        std::string salt;
        std::string hash;
    };
    struct Remembered {
        std::mutex mutex;
        std::unordered_map<std::string, std::chrono::steady_clock::time_point> checked;
    };
    std::map<std::string, Entry> users_;
    std::shared_ptr<Remembered> recent_ = std::make_shared<Remembered>();
};

// Failed logins per client address: after kFailures within kWindow an address is refused
// until the window has passed since its last failure.
class LoginThrottle {
public:
    static constexpr int kFailures = 5;
    static constexpr std::chrono::seconds kWindow{60};
    static constexpr std::size_t kMaxAddresses = 4096;

    bool Blocked(const std::string& address);
    void Failed(const std::string& address);
    void Succeeded(const std::string& address);

private:
    struct Record {
        int failures = 0;
        std::chrono::steady_clock::time_point last;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Record> records_;
};

}  // namespace ombrix
