#pragma once
// Helpers of the link tests: counting WM_DEVICE_REPLY, waiting for real I/O.

#include "app/TForm1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>

namespace korvane::test {

// Counts the WM_DEVICE_REPLY messages the window receives.
class ReplyCounter : public QObject {
public:
    explicit ReplyCounter(QObject* window) { window->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == WM_DEVICE_REPLY)
            ++count;
        return false;
    }
};

// Runs the event loop until done() holds or the time-out passes; the time-out only
// bounds a failing test. The loop sleeps in the event loop between checks.
inline bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000)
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
