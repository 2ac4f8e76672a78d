// The timer host never measures an interval shorter than asked: not when a tick comes
// late because the event loop was busy (a repeating timer on a fixed grid would then fire
// the next tick early), and not when the handler re-arms or kills its own timer.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <vector>

#include "ui/core/QtTimerHost.h"

using namespace std::chrono;

class TimerHostTest : public QObject {
    Q_OBJECT

    static int64_t NowMs() {
        // Whole milliseconds, truncated, as the engine's tick count reads the clock.
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

private slots:
    void BusyLoopMakesTicksLateNeverShort() {
        constexpr int kIntervalMs = 60;
        ombrix::QtTimerHost host;
        std::vector<int64_t> ticks;
        QEventLoop loop;
        host.SetHandlers(
            [&](int id) {
                QCOMPARE(id, 0);
                ticks.push_back(NowMs());
                if (ticks.size() == 12) {
                    host.KillTimer(0);
                    loop.quit();
                    return;
                }
                // Something else keeps the loop busy across the next tick's due time.
                QTimer::singleShot(kIntervalMs - 10, Qt::PreciseTimer, &loop,
                                   [] { QThread::msleep(20); });
            },
            {});
        host.SetTimer(0, kIntervalMs);
        const int64_t armed = NowMs();
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(ticks.size(), size_t{12});
        QVERIFY(ticks[0] - armed >= kIntervalMs);
        for (size_t i = 1; i < ticks.size(); ++i) {
            QVERIFY2(ticks[i] - ticks[i - 1] >= kIntervalMs,
                     qPrintable(QString("tick %1 came %2 ms after the one before")
                                    .arg(i)
                                    .arg(ticks[i] - ticks[i - 1])));
        }
        QVERIFY(!host.IsActive(0));
    }

    void HandlerThatReArmsOrKillsItsTimerIsObeyed() {
        ombrix::QtTimerHost host;
        std::vector<int64_t> ticks;
        QEventLoop loop;
        host.SetHandlers(
            [&](int) {
                ticks.push_back(NowMs());
                if (ticks.size() == 1) {
                    // As the visit step does: kill, work, arm again with another period.
                    host.KillTimer(1);
                    host.SetTimer(1, 40);
                } else if (ticks.size() == 3) {
                    host.KillTimer(1);
                    QTimer::singleShot(200, &loop, &QEventLoop::quit);
                }
            },
            {});
        host.SetTimer(1, 80);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(ticks.size(), size_t{3});  // killed: no tick during the last 200 ms
        QVERIFY(ticks[1] - ticks[0] >= 40);
        QVERIFY(ticks[2] - ticks[1] >= 40);
        QVERIFY(!host.IsActive(1));
    }

    void PostedCleanUpRunsAfterTheCurrentHandler() {
        ombrix::QtTimerHost host;
        int cleanUps = 0;
        host.SetHandlers({}, [&] { ++cleanUps; });
        host.PostDbMaintenance();
        QCOMPARE(cleanUps, 0);
        QTRY_COMPARE(cleanUps, 1);
    }
};

QTEST_GUILESS_MAIN(TimerHostTest)
#include "TimerHostTest.moc"
