#pragma once
// Time as the core sees it: a monotonic millisecond tick and one-shot timers that
// fire on the thread that owns them. Every pause of the protocol (frame pacing,
// the waits after live commands, the end of a sequence, board probes, the serial
// open wait, the reply and download time-outs) is a Timer step, never a sleep, so
// the thread that drives the core keeps answering while it waits.
//
// The program uses systemClock(); tests inject a clock whose time they move by
// hand, so waits cost nothing and their lengths can be checked.

#include <cstdint>
#include <functional>
#include <memory>

namespace korvane {

// A one-shot timer. start() (re)arms it; onTimeout runs once, on the owner's
// thread, when the interval has passed and the timer was not stopped meanwhile.
// Destroying a timer stops it.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    std::function<void()> onTimeout;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds; wraps at 2^32.
    virtual std::uint32_t tickMs() = 0;
    // Monotonic nanoseconds, for time stamps in traces.
    virtual std::int64_t monotonicNs() = 0;
    // A new, stopped timer on the calling thread.
    virtual std::unique_ptr<Timer> createTimer() = 0;
};

// The real clock: the monotonic system clock and precise Qt timers (a coarse
// timer could stretch a 30 ms pause by 5 %).
Clock& systemClock();

}  // namespace korvane
