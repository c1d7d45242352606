#pragma once
// Running the event loop in tests that wait for real I/O (readers, sockets, ptys).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace korvane::test {

// Runs the event loop until done() holds or the time-out passes; the time-out only
// bounds a failing test, so it is generous: a loaded machine must not fail a
// healthy one. The loop sleeps in the event loop between checks.
inline bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for ms milliseconds of real time.
inline void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace korvane::test
