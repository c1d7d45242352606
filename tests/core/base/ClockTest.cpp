// The manual clock the core's tests drive time with: timers fire in due order,
// also those armed by a timer that fires, and a stopped timer never fires.

#include "support/core/ManualClock.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::test {
namespace {

TEST(ManualClock, FiresTimersInDueOrderIncludingThoseArmedOnTheWay)
{
    ManualClock clock;
    std::string fired;
    auto a = clock.createTimer();
    auto b = clock.createTimer();
    auto c = clock.createTimer();
    a->onTimeout = [&] {
        fired += 'a';
        c->start(5);  // due at 35, inside the span
    };
    b->onTimeout = [&] { fired += 'b'; };
    c->onTimeout = [&] { fired += 'c'; };
    b->start(40);
    a->start(30);
    clock.advance(50);
    EXPECT_EQ(fired, "acb");
    EXPECT_EQ(clock.nowMs, 1050);
    EXPECT_EQ(clock.starts, (std::vector<int>{40, 30, 5}));
}

TEST(ManualClock, StoppedOrRestartedTimerFiresOnlyAtItsNewTime)
{
    ManualClock clock;
    int fired = 0;
    auto t = clock.createTimer();
    t->onTimeout = [&] { ++fired; };
    t->start(10);
    t->stop();
    clock.advance(20);
    EXPECT_EQ(fired, 0);
    t->start(10);
    clock.advance(5);
    t->start(10);  // re-armed: due 10 ms from now, not from the first start
    clock.advance(9);
    EXPECT_EQ(fired, 0);
    clock.advance(1);
    EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace korvane::test
