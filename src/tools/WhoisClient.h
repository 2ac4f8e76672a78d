#pragma once
// The whois client: one lookup of a name on TCP port 43 of the server that the server list
// file gives for the name's ending.
//
// Server list file (default "WISList.xtt" in the working directory), read line by line
// with the line ends removed:
//   - a line of two bytes or fewer is ignored;
//   - a line beginning with "//" is a comment;
//   - any other line is "<suffix> <server>": the suffix is the text before the first blank
//     (".kr"), the server all the text after it; a line without a blank gives an empty
//     suffix and the whole line as server.
// Entries keep the file order; the last one also serves every ending that no entry has.
//
// Wire: the query, then " \r\n"; the answer is everything the server sends until it
// closes. Lives on one thread for one lookup; not shared.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

class CWhoisClient {
public:
    // The server used when the list is empty or missing: IANA's server, which answers for
    // every top-level domain and says which server holds the name.
    static constexpr const char* kDefaultServer = "whois.iana.org";
    // The request buffer holds 512 bytes: the query, " \r\n" and a terminating zero.
    static constexpr size_t kMaxQueryLength = 508;
    // What is kept of an answer; the rest is not read.
    static constexpr size_t kMaxAnswerBytes = 256 * 1024;
    static constexpr int kConnectTimeoutMs = 20'000;
    static constexpr int kIdleTimeoutMs = 30'000;

    struct Entry {
        std::string suffix;
        std::string server;
    };

    // Resolves the default server at once (blocks for the name lookup).
    explicit CWhoisClient(std::string serverListPath = "WISList.xtt", uint16_t port = 43);
    CWhoisClient(const CWhoisClient&) = delete;
    CWhoisClient& operator=(const CWhoisClient&) = delete;

    // Appends the entries of the list file; false when it cannot be opened.
    bool LoadServerList();
    // Picks the server for `name` by its ending; keeps the current one when the list is
    // empty.
    void ChooseServer(std::string_view name);
    // One lookup. Returns the answer (at most kMaxAnswerBytes; zero bytes dropped), or an
    // empty text when the query is refused (longer than kMaxQueryLength, or holding a line
    // break or a zero byte), the connection fails or the sending fails. With `running`,
    // the waits end early once it reads 0, keeping what was received.
    std::string Query(std::string_view name, const std::atomic<int>* running = nullptr);

    // The first IPv4 address of `host` as "a.b.c.d"; empty when it does not resolve.
    static std::string ResolveDotted(const std::string& host);
    // Adds the entry of one list line, by the rules above.
    void AddListLine(std::string_view line);

    const std::string& serverName() const { return serverName_; }
    const std::string& serverAddress() const { return serverAddress_; }
    const std::vector<Entry>& servers() const { return servers_; }

private:
    void UseServer(std::string name);

    std::string serverListPath_;
    uint16_t port_;
    std::string serverName_;
    std::string serverAddress_;
    std::vector<Entry> servers_;
};

// Splits an answer into the rows the whois run lists: every piece of text that a line feed
// ends, without the line feed (and without a carriage return before it); text after the
// last line feed is not a row. At most `maxRows` rows, each cut to `maxRowBytes` bytes at a
// character boundary.
inline constexpr size_t kWhoisMaxRows = 10'000;
inline constexpr size_t kWhoisMaxRowBytes = 1'000;
std::vector<std::string> SplitAnswerLines(std::string_view answer, size_t maxRows = kWhoisMaxRows,
                                          size_t maxRowBytes = kWhoisMaxRowBytes);

}  // namespace ombrix
