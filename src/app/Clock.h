#pragma once
// Every blocking wait of the tool and every tick count go through this interface,
// so tests can record the waits instead of sleeping.

#include <cstdint>

namespace korvane {

class Clock {
public:
    virtual ~Clock() = default;
    // Blocks the calling thread for ms milliseconds.
    virtual void sleepMs(int ms) = 0;
    // Millisecond tick count; wraps at 2^32.
    virtual std::uint32_t tickMs() = 0;
};

// The real clock: sleeps and reads the monotonic clock.
class SystemClock final : public Clock {
public:
    void sleepMs(int ms) override;
    std::uint32_t tickMs() override;
};

}  // namespace korvane
