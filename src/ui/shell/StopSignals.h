#pragma once
// StopSignals: turns SIGTERM, SIGINT and SIGHUP (logout, shutdown, a service manager,
// Ctrl+C, the terminal closed) into a Qt signal on the UI thread. The handler only writes one byte to a socket pair;
// a QSocketNotifier reads it on the event loop.
//
// One instance per process; it restores the previous handlers when destroyed.
// Thread: construct and use on the UI thread.

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace ombrix {

class StopSignals : public QObject {
    Q_OBJECT
public:
    StopSignals();
    ~StopSignals() override;

signals:
    void stopRequested(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction previousTerm_ {};
    struct sigaction previousInt_ {};
    struct sigaction previousHup_ {};
};

}  // namespace ombrix
