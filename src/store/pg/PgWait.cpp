#include "store/pg/PgWait.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace ombrix::pg {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`: the events seen, 0 at the deadline.
short WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return 0;
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0) return p.revents;
        if (n == 0) return 0;
        if (errno != EINTR) return POLLERR;
    }
}

}  // namespace

bool AwaitAnswer(PGconn* conn, std::chrono::milliseconds silence) {
    auto deadline = Clock::now() + silence;
    for (;;) {
        const int unsent = PQflush(conn);
        if (unsent < 0) return true;
        if (unsent == 0 && !PQisBusy(conn)) return true;
        const int fd = PQsocket(conn);
        if (fd < 0) return true;
        // Reading while sending too: a server that answers early must not block our sending.
        const short seen = WaitFor(fd, static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), deadline);
        if (seen == 0) return false;
        if (seen & (POLLIN | POLLERR | POLLHUP)) {
            if (PQconsumeInput(conn) != 1) return true;
            deadline = Clock::now() + silence;
        }
    }
}

bool AwaitConnected(PGconn* conn, PostgresPollingStatusType (*step)(PGconn*)) {
    const auto deadline = Clock::now() + kAnswerDeadline;
    // The first step acts as though the last poll had asked for writing (libpq's contract).
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    for (;;) {
        if (status == PGRES_POLLING_OK) return true;
        if (status == PGRES_POLLING_FAILED) return false;
        const int fd = PQsocket(conn);
        if (fd < 0) return false;
        const short wanted = status == PGRES_POLLING_READING ? POLLIN : POLLOUT;
        // At the deadline the attempt is left as it is: PQstatus tells it from a refusal,
        // and the next PQresetStart or PQfinish closes it.
        if (WaitFor(fd, wanted, deadline) == 0) return false;
        status = step(conn);
    }
}

void Abandon(PGconn* conn) {
    const int fd = PQsocket(conn);
    if (fd < 0) return;
    shutdown(fd, SHUT_RDWR);
    // libpq reads the end of the stream and marks the connection lost.
    PQconsumeInput(conn);
}

}  // namespace ombrix::pg
