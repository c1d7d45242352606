#pragma once
// TSocketThread: the TCP reader. It runs for the whole program; while the TCP
// client is active and the reader is not paused it sleeps 1 ms, receives up to
// 512 bytes into the envelope buffer and hands each successful receive over to
// the main thread (DeliverEnvelope), waiting until the main thread has handled it.
//
// It never spins: while the client is inactive or the reader is paused it sleeps
// on a condition, and after a receive that returned nothing (the peer closed, or
// the receive failed) it waits until the client changes state (clientChanged,
// pause, resume) before it receives again.

#include "link/HandOver.h"
#include "link/Transports.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace korvane {

class TSocketThread {
public:
    // envelope: where each receive writes (ReceivedEnvelope from byte 1), at least
    // 512 bytes. deliver runs on the main thread through handOver after a receive.
    TSocketThread(TcpClient& client, std::uint8_t* envelope, HandOver& handOver, std::function<void()> deliver);
    ~TSocketThread();
    TSocketThread(const TSocketThread&) = delete;
    TSocketThread& operator=(const TSocketThread&) = delete;

    // Main thread: the client was opened or closed. The reader reads only while
    // active is true (a socket exists).
    void clientChanged(bool active);
    // Main thread: stops reading before the next receive; never waits for the reader,
    // which finishes a hand-over it is in and then stops.
    void pause();
    void resume();
    // Asks the reader to end without waiting for it; join() waits.
    void terminate();
    void join();

    // For tests: how many receives the reader has made.
    std::uint64_t receiveCount() const { return receives_.load(); }
    bool paused() const;

private:
    void loop();

    TcpClient& client_;
    std::uint8_t* envelope_;
    HandOver& handOver_;
    std::function<void()> deliver_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool active_ = false;
    bool paused_ = false;
    bool terminated_ = false;
    // Bumped by every state change; a receive that got nothing stalls the reader
    // until the generation moves on.
    std::uint64_t generation_ = 0;
    std::uint64_t stalledAt_ = ~std::uint64_t{0};
    std::atomic<std::uint64_t> receives_{0};
    std::thread thread_;
};

}  // namespace korvane
