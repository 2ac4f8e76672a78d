/*
 * Performs one whois lookup over a non-blocking IPv4 TCP socket and lists the answer in the tools
 * window. CWhoisClient loads suffix-to-server entries, picks a server by the query's ending and
 * resolves it to a dotted address. Query then connects, sends the request and reads until the
 * server closes or a cap or time-out is reached. Every socket wait goes through WaitFor, which
 * polls in 50 ms slices while a running flag is given, but the name lookups in ResolveDotted do
 * not look at that flag. RunWhois ties these together on the worker thread and splits the answer
 * into list rows.
 */
#include "tools/WhoisClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/ProgramFiles.h"
#include "common/Strings.h"
#include "tools/ToolRun.h"

namespace ombrix {
namespace {

// Closes the owned descriptor when its scope ends, so every early return in Query releases the
// socket; a negative descriptor from a failed socket call is left alone.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Waits for `events` on `fd` for at most `timeoutMs`, in short slices while a running flag
// is given. Returns the revents, 0 on time-out or stop, -1 on failure.
int WaitFor(int fd, short events, int timeoutMs, const std::atomic<int>* running) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    for (;;) {
        if (running != nullptr && running->load(std::memory_order_relaxed) == 0) return 0;
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) return 0;
        // Without a flag the whole remainder is one poll; with one, 30000 ms left becomes repeated
        // 50 ms polls, with the flag checked between them and the deadline fixed above.
        const int wait = static_cast<int>(running != nullptr ? std::min<int64_t>(left, 50) : left);
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (ready > 0) return p.revents;
    }
}

bool SendAll(int fd, const std::string& data, const std::atomic<int>* running) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full send buffer waits up to the idle time-out for room; a time-out, a stop, a poll
        // failure or a zero return gives up, and the request counts as not sent.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            WaitFor(fd, POLLOUT, CWhoisClient::kIdleTimeoutMs, running) > 0) {
            continue;
        }
        return false;
    }
    return true;
}

// Connects without blocking past the time-out or a cleared running flag.
bool Connect(int fd, const sockaddr_in& to, const std::atomic<int>* running) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return true;
    if (errno != EINPROGRESS) return false;
    if (WaitFor(fd, POLLOUT, CWhoisClient::kConnectTimeoutMs, running) <= 0) return false;
    int error = 0;
    socklen_t length = sizeof error;
    // Writability only says the attempt has finished; SO_ERROR tells whether it succeeded, so a
    // refused connection ends up as false here.
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
void CutAtCharacter(std::string& text, size_t limit) {
    if (text.size() <= limit) return;
    size_t end = limit;
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

}  // namespace

CWhoisClient::CWhoisClient(std::string serverListPath, uint16_t port)
    : serverListPath_(std::move(serverListPath)), port_(port) {
    UseServer(kDefaultServer);
}

void CWhoisClient::UseServer(std::string name) {
    serverName_ = std::move(name);
    serverAddress_ = ResolveDotted(serverName_);
}

void CWhoisClient::AddListLine(std::string_view line) {
    if (line.size() <= 2) return;
    if (line.substr(0, 2) == "//") return;
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        servers_.push_back({std::string(), std::string(line)});
    } else {
        servers_.push_back(
            {std::string(line.substr(0, blank)), std::string(line.substr(blank + 1))});
    }
}

bool CWhoisClient::LoadServerList() {
    std::ifstream file(serverListPath_, std::ios::binary);
    if (!file) return false;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        AddListLine(line);
    }
    return true;
}

void CWhoisClient::ChooseServer(std::string_view name) {
    if (servers_.empty()) return;
    const size_t dot = name.rfind('.');
    // The ending runs from the last dot, so "example.kr" gives ".kr"; a name without a dot is
    // compared whole. The first matching entry wins, else the last entry in the list.
    const std::string_view ending = dot == std::string_view::npos ? name : name.substr(dot);
    const auto match = std::find_if(servers_.begin(), servers_.end(),
                                    [&](const Entry& e) { return e.suffix == ending; });
    UseServer(match != servers_.end() ? match->server : servers_.back().server);
}

std::string CWhoisClient::Query(std::string_view name, const std::atomic<int>* running) {
    // A longer text does not fit the request buffer; cutting it would ask for another name.
    // A line break or a zero byte would put more than the one query line on the wire.
    if (name.size() > kMaxQueryLength ||
        name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        return {};
    }
    const std::string request = std::string(name) + " \r\n";

    const FdGuard socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.fd() < 0) return {};
    // Choosing the server resolves its name, a blocking lookup that does not look at the running
    // flag.
    ChooseServer(name);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    if (serverAddress_.empty() || ::inet_pton(AF_INET, serverAddress_.c_str(), &to.sin_addr) != 1) {
        return {};
    }
    if (!Connect(socket.fd(), to, running) || !SendAll(socket.fd(), request, running)) return {};

    std::string answer;
    char buffer[1024];
    while (answer.size() < kMaxAnswerBytes) {
        const ssize_t got = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (got > 0) {
            // Clamps to the room left under kMaxAnswerBytes: with 262000 bytes held and 1024
            // received, 144 are kept, and reading then stops even if the server has more.
            const size_t take = std::min(static_cast<size_t>(got), kMaxAnswerBytes - answer.size());
            // Zero bytes ended each piece of the answer as a text; they are dropped here
            // rather than cutting the rest of the piece.
            std::copy_if(buffer, buffer + take, std::back_inserter(answer),
                         [](char c) { return c != '\0'; });
            continue;
        }
        if (got == 0) break;
        if (errno == EINTR) continue;
        // Nothing to read yet: waits up to the idle time-out. A time-out, a stop or a poll failure
        // ends the read and returns what has arrived so far.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) &&
            WaitFor(socket.fd(), POLLIN, kIdleTimeoutMs, running) > 0) {
            continue;
        }
        break;
    }
    return answer;
}

std::string CWhoisClient::ResolveDotted(const std::string& host) {
    hostent entry{};
    hostent* found = nullptr;
    int herr = 0;
    // The work buffer doubles on each ERANGE until it reaches 1 MiB; after that the last lookup
    // result stands.
    std::vector<char> work(2048);
    while (::gethostbyname2_r(host.c_str(), AF_INET, &entry, work.data(), work.size(), &found,
                              &herr) == ERANGE &&
           work.size() < (1u << 20)) {
        work.resize(work.size() * 2);
    }
    if (found == nullptr || found->h_length != 4 || found->h_addr_list[0] == nullptr) return {};
    const auto* b = reinterpret_cast<const unsigned char*>(found->h_addr_list[0]);
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

std::vector<std::string> SplitAnswerLines(std::string_view answer, size_t maxRows,
                                          size_t maxRowBytes) {
    std::vector<std::string> rows;
    size_t start = 0;
    // For example, "a\r\nb\nc" gives the rows "a" and "b"; "c" has no line feed and is dropped.
    // The loop also stops once maxRows rows exist.
    for (size_t lf = answer.find('\n'); lf != std::string_view::npos && rows.size() < maxRows;
         start = lf + 1, lf = answer.find('\n', start)) {
        std::string row(answer.substr(start, lf - start));
        if (!row.empty() && row.back() == '\r') row.pop_back();
        CutAtCharacter(row, maxRowBytes);
        rows.push_back(std::move(row));
    }
    return rows;
}

void RunWhois(const ToolRunContext& ctx) {
    constexpr int kStringLookupResult = 77;
    ResultList& list = ctx.list;
    // The list is cleared and given its one column before the lookup, so a lookup that blocks
    // shows an empty list rather than an earlier run's rows.
    list.DeleteAll();
    list.InsertColumn(0, LoadString(kStringLookupResult));
    list.AutoSize();

    std::string answer;
    {
        // The list in the working folder, as always; else the one installed with the program.
        CWhoisClient client(WorkingOrProgramFile(ctx.whois.serverListPath), ctx.whois.port);
        client.LoadServerList();
        answer = client.Query(ctx.host, &ctx.running);
    }
    // A lookup that was stopped lists nothing, as if it had been ended before its answer.
    if (ctx.running.load() == 0) answer.clear();
    int row = 0;
    for (const std::string& line : SplitAnswerLines(answer)) {
        list.InsertRow(row, line);
        // The column width is fitted after the first row and again after the last, not after every
        // insert.
        if (row++ == 0) list.AutoSize();
    }
    list.AutoSize();
    if (ctx.returnToIdle) ctx.returnToIdle();
}

}  // namespace ombrix
