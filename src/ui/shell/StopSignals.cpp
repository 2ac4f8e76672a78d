/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal stopRequested on the event loop. The handler
 * does nothing but write the signal number as one byte into one end of a socket pair. A
 * QSocketNotifier watches the other end, reads the byte and emits it. The socket pair lives in
 * file-scope storage because a plain C handler cannot reach the object.
 */
#include "ui/shell/StopSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ombrix {
namespace {

// Both ends of the socket pair: the handler writes into [0] and the notifier reads [1]; -1 means
// none is held.
int g_pipe[2] = {-1, -1};

extern "C" void OnDesktopStopSignal(int number) {
    // The signal number fits a byte, for example SIGTERM 15, and it comes back as the int of
    // stopRequested.
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing to do on failure: a full pipe already holds a pending stop.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
}

}  // namespace

StopSignals::StopSignals() {
    // On failure the object stays without a notifier or handlers, so stopRequested is never
    // emitted.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) return;
    ::fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);
    notifier_ = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    // A read that does not return exactly one byte emits nothing.
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (::read(g_pipe[1], &byte, 1) == 1) emit stopRequested(byte);
    });
    struct sigaction action {};
    action.sa_handler = OnDesktopStopSignal;
    // An empty mask blocks no extra signals while the handler runs, and SA_RESTART makes
    // interrupted system calls elsewhere resume rather than fail with EINTR.
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // The old actions are kept so that the destructor can put them back.
    sigaction(SIGTERM, &action, &previousTerm_);
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGHUP, &action, &previousHup_);
}

StopSignals::~StopSignals() {
    // A negative g_pipe[0] means no socket pair is held, so there is nothing to restore or close.
    if (g_pipe[0] < 0) return;
    // The handlers are restored before the sockets close so that a late signal never writes to a
    // closed descriptor.
    sigaction(SIGTERM, &previousTerm_, nullptr);
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGHUP, &previousHup_, nullptr);
    delete notifier_;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    // Resetting to -1 lets a later instance start from the empty state.
    g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace ombrix
