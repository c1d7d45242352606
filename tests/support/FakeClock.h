#pragma once
// A clock that records every wait instead of sleeping; its tick count advances by
// the waits (and by advance()).

#include "app/Clock.h"

#include <vector>

namespace korvane::test {

class FakeClock final : public Clock {
public:
    void sleepMs(int ms) override
    {
        waits.push_back(ms);
        now += static_cast<std::uint32_t>(ms);
    }
    std::uint32_t tickMs() override { return now; }
    void advance(std::uint32_t ms) { now += ms; }

    std::vector<int> waits;
    std::uint32_t now = 1000;
};

}  // namespace korvane::test
