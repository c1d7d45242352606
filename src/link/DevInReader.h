#pragma once
// TDevInThread: the USB reader. It reads the claimed device's input reports into
// the envelope buffer in slices of 100 ms, so that a terminate request is seen
// within one slice, and hands each report over to the main thread (the USB
// DeliverEnvelope), waiting until the main thread has handled it. It ends when the
// device is gone, and says so through its lost callback, or silently when the
// hand-over is cancelled or it was asked to end.

#include "link/HandOver.h"
#include "core/link/Hid.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace korvane {

class TDevInThread {
public:
    // The longest wait of one read, and so the longest a terminate request waits.
    static constexpr int ReadSliceMs = 100;

    // buffer: where each report goes, report id first (ReceivedEnvelope from byte
    // 0), capacity bytes long. deliver runs on the main thread through handOver.
    // lost runs on the reader thread, once, when a read fails (the device has gone or
    // hung up) before the reader was asked to end; it must only post to the main
    // thread. The thread starts at once.
    TDevInThread(HidDevice& device, std::uint8_t* buffer, int capacity, HandOver& handOver,
                 std::function<void()> deliver, std::function<void()> lost = {});
    // Asks the thread to end and joins it. The main thread must not be needed for
    // that: call it after finished() or after the hand-over was cancelled.
    ~TDevInThread();
    TDevInThread(const TDevInThread&) = delete;
    TDevInThread& operator=(const TDevInThread&) = delete;

    // Any thread: asks the reader to end; it does after the current slice or
    // hand-over.
    void terminate();
    // Whether the reader has ended (the hand-over's wake() follows).
    bool finished() const { return finished_.load(); }
    void join();

    // Reports handed over so far.
    std::uint64_t deliveries() const { return deliveries_.load(); }

private:
    void loop();

    HidDevice& device_;
    std::uint8_t* buffer_;
    int capacity_;
    HandOver& handOver_;
    std::function<void()> deliver_;
    std::function<void()> lost_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::uint64_t> deliveries_{0};
    std::thread thread_;
};

}  // namespace korvane
