#pragma once
// Tests that hand a FIFO to code that must refuse it: if the code blocks on the
// FIFO instead (in open() or read()), the test must still end, and fail.

#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace korvane::test {

// Makes a FIFO at path; true when it stands there.
inline bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Runs body on this thread (a window's code too) while a watchdog waits up to
// timeoutMs for it to end. When it has not (it blocked on the FIFO at fifo), the
// watchdog opens the FIFO from both sides and closes its writing side again, which
// ends a blocked open for either side and a blocked read, and the result is false.
inline bool endsWithin(const QString& fifo, const std::function<void()>& body, int timeoutMs = 5000)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool fired = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done; }))
            return;
        fired = true;
        lock.unlock();
        const QByteArray name = QFile::encodeName(fifo);
        const int reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
        const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        lock.lock();
        changed.wait(lock, [&] { return done; });
        if (reader >= 0)
            ::close(reader);
    });
    body();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_all();
    watchdog.join();
    return !fired;
}

}  // namespace korvane::test
