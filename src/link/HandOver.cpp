#include "link/HandOver.h"

#include <algorithm>
#include <utility>

namespace korvane {

HandOver::HandOver(std::function<void()> wakeMain) : wakeMain_(std::move(wakeMain)) {}

bool HandOver::run(const std::function<void()>& job)
{
    Pending pending{&job};
    {
        std::lock_guard lock(mutex_);
        if (cancelled_)
            return false;
        queue_.push_back(&pending);
    }
    changed_.notify_all();  // a main thread in serveUntil takes it from here
    if (wakeMain_)
        wakeMain_();

    std::unique_lock lock(mutex_);
    // A job the main thread has taken is waited for even after a cancel: the
    // main thread is running it and still refers to it.
    changed_.wait(lock, [&] { return pending.done || (cancelled_ && !pending.taken); });
    if (!pending.done)
        queue_.erase(std::remove(queue_.begin(), queue_.end(), &pending), queue_.end());
    return pending.done;
}

void HandOver::serve()
{
    for (;;) {
        Pending* next = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return;
            next = queue_.front();
            queue_.pop_front();
            next->taken = true;
        }
        try {
            (*next->job)();
        } catch (...) {
            // The jobs report their own errors; the reader is released regardless.
        }
        {
            std::lock_guard lock(mutex_);
            next->done = true;
        }
        changed_.notify_all();
    }
}

void HandOver::serveUntil(const std::function<bool()>& done)
{
    for (;;) {
        unsigned seen = 0;
        {
            // Taken before done() is checked, so a wake() after the check is not missed.
            std::lock_guard lock(mutex_);
            seen = wakes_;
        }
        serve();
        if (done())
            return;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() || wakes_ != seen; });
    }
}

void HandOver::wake()
{
    {
        std::lock_guard lock(mutex_);
        ++wakes_;
    }
    changed_.notify_all();
}

void HandOver::cancel()
{
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        ++wakes_;
    }
    changed_.notify_all();
}

bool HandOver::cancelled() const
{
    std::lock_guard lock(mutex_);
    return cancelled_;
}

}  // namespace korvane
