#pragma once
// What a link has been handed to send and its transport (the TCP socket, the serial
// port) could not take yet. Sends never wait on the owner's thread: the transport
// takes what it can at once, the rest waits here in order and goes on as the
// transport makes room.
//
// Each send is one unit (an envelope, a frame). A unit the transport has not begun
// to take within the time-out is dropped; a unit it has begun to take is always
// finished, since dropping its rest would garble every later unit on the stream. A
// transport that fails while units wait drops them all.
//
// Threads: the owner's thread only. The time-out is a timer of the clock. The
// handlers run last in the call that finds the drop or failure (a timer step or
// drain()), with the queue already in order, so they may send, drop or clear.

#include "core/base/Clock.h"
#include "core/link/LinkResult.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

class SendQueue {
public:
    struct Transport {
        // Takes what it can of the bytes now: how many (0: none), or a failure.
        std::function<LinkResult<int>(const std::uint8_t* data, int count)> write;
        // Whether the transport is to tell (by a call of drain()) when it can take more.
        std::function<void(bool on)> watchWritable;
    };
    struct Handlers {
        // Units not begun within the time-out were dropped: how many.
        std::function<void(int units)> overdue;
        // The transport failed while units waited; they were dropped.
        std::function<void(const std::string& message)> failed;
    };

    SendQueue(Clock& clock, int timeoutMs, Transport transport, Handlers handlers);
    ~SendQueue();
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    // Sends one unit: what the transport takes at once goes now, the rest waits.
    // Fails only when the transport fails at once, and then nothing of it waits.
    LinkResult<void> send(const std::uint8_t* data, int count);
    // The transport can take more: sends on what waits.
    void drain();
    // Drops every unit not begun yet; a begun one is still finished.
    void dropWaiting();
    // Drops everything, begun or not (the transport is given up).
    void clear();

    // Bytes handed over and not taken yet.
    int queuedBytes() const;

private:
    struct Unit {
        std::vector<std::uint8_t> bytes;
        int sent = 0;
        std::uint32_t deadline = 0;  // tick by which its first byte must be taken
    };

    std::deque<Unit>::iterator firstNotBegun();
    // Drops the units not begun whose time is up; how many.
    int dropOverdue();
    void timeUp();
    void settle();

    Clock& clock_;
    const int timeoutMs_;
    const Transport transport_;
    const Handlers handlers_;
    const std::unique_ptr<Timer> timer_;
    std::deque<Unit> units_;
    std::uint32_t armedFor_ = 0;  // the deadline the timer is armed for, while active
};

}  // namespace korvane
