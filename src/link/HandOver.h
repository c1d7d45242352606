#pragma once
// The synchronous hand-over of a reader thread to the main thread. The reader
// posts a job and blocks until the main thread has run it, so the buffers the
// reader filled are read by the main thread only while the reader waits, and the
// reader's next read starts only after the main thread is done with them.
//
// The main thread runs posted jobs from its event loop (serve), or while it waits
// for a reader to end (serveUntil), so that a reader blocked in its hand-over and
// a main thread waiting for that reader never wait for each other. At shutdown
// cancel() releases every waiting reader without running its job.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace korvane {

class HandOver {
public:
    // wakeMain is called from the reader thread after a job was posted; it must make
    // the main thread call serve() soon (e.g. by queueing a call in its event loop).
    explicit HandOver(std::function<void()> wakeMain);
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    // Reader thread: runs job on the main thread and waits until it has finished.
    // Returns false, without the job having run, once the hand-over is cancelled.
    bool run(const std::function<void()>& job);

    // Main thread: runs the jobs posted so far.
    void serve();
    // Main thread: runs posted jobs until done() holds. done() is checked again
    // after every job and whenever wake() is called (a reader ending calls it).
    void serveUntil(const std::function<bool()>& done);
    // Any thread: makes serveUntil look at its condition again.
    void wake();

    // Refuses every hand-over from now on and releases the readers waiting in one.
    void cancel();
    bool cancelled() const;

private:
    struct Pending {
        const std::function<void()>* job;
        bool taken = false;
        bool done = false;
    };

    std::function<void()> wakeMain_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending*> queue_;
    bool cancelled_ = false;
    unsigned wakes_ = 0;
};

}  // namespace korvane
