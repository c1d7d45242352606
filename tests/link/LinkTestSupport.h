#pragma once
// Helpers of the link tests: counting WM_DEVICE_REPLY, waiting for real I/O.

#include "app/TForm1.h"
#include "support/EventLoop.h"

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

}  // namespace korvane::test
