#include "link/SocketReader.h"

#include <chrono>
#include <utility>

namespace korvane {

namespace {
constexpr int ReceiveSize = 512;
}

TSocketThread::TSocketThread(TcpClient& client, std::uint8_t* envelope, HandOver& handOver,
                             std::function<void()> deliver)
    : client_(client), envelope_(envelope), handOver_(handOver), deliver_(std::move(deliver))
{
    thread_ = std::thread([this] { loop(); });
}

TSocketThread::~TSocketThread()
{
    terminate();
    join();
}

void TSocketThread::clientChanged(bool active)
{
    {
        std::lock_guard lock(mutex_);
        active_ = active;
        ++generation_;
    }
    changed_.notify_all();
}

void TSocketThread::pause()
{
    {
        std::lock_guard lock(mutex_);
        paused_ = true;
        ++generation_;
    }
    changed_.notify_all();
}

void TSocketThread::resume()
{
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
        ++generation_;
    }
    changed_.notify_all();
}

bool TSocketThread::paused() const
{
    std::lock_guard lock(mutex_);
    return paused_;
}

void TSocketThread::terminate()
{
    {
        std::lock_guard lock(mutex_);
        terminated_ = true;
    }
    changed_.notify_all();
}

void TSocketThread::join()
{
    if (thread_.joinable())
        thread_.join();
}

void TSocketThread::loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return terminated_ || (active_ && !paused_ && generation_ != stalledAt_); });
        if (terminated_)
            break;
        lock.unlock();

        // The 1 ms pause before each receive belongs to the link's timing; it is a
        // real sleep of this thread, not a wait of the main thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
        if (terminated_ || paused_ || !active_)
            continue;  // paused or closed meanwhile: the receive is not started
        const std::uint64_t generation = generation_;
        lock.unlock();
        ++receives_;
        const int received = client_.receive(envelope_, ReceiveSize);
        if (received > 0)
            handOver_.run(deliver_);

        lock.lock();
        if (received <= 0)
            stalledAt_ = generation;  // peer closed or failed: wait for the client to change
    }
    lock.unlock();
    handOver_.wake();  // a main thread waiting for this reader to end looks again
}

}  // namespace korvane
