#pragma once
// A clock whose time moves only when a test says so, for the core's timer steps.
//
// Manual mode (the default): advance(ms) moves time on and fires, in due order,
// every timer that falls due on the way, including timers armed by those that
// fire. Instant mode (setInstant(true)), for tests with real I/O: a timer that is
// armed fires from the event loop at once, as if its time had passed, with the
// clock moved to its due time; waits cost nothing and keep their order. With a
// limit (setInstant(true, 500)) only timers armed for at most that long fire by
// themselves: the protocol's pauses pass at once while its time-outs wait for the
// test (fireNext(), fireArmedFor(), advance()).
//
// Every start() is recorded, so a test can check the lengths of the waits.

#include "core/base/Clock.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace korvane::test {

class ManualClock final : public Clock {
public:
    std::uint32_t tickMs() override { return static_cast<std::uint32_t>(nowMs); }
    std::int64_t monotonicNs() override { return nowMs * 1'000'000; }
    std::unique_ptr<Timer> createTimer() override { return std::make_unique<FakeTimer>(*this); }

    // Moves time on by ms, firing the timers that fall due meanwhile.
    void advance(std::int64_t ms)
    {
        const std::int64_t end = nowMs + ms;
        while (FakeTimer* next = earliest()) {
            if (next->due > end)
                break;
            fire(*next);
        }
        nowMs = end;
    }
    // Fires the earliest active timer, moving time to it; false when none is active.
    bool fireNext()
    {
        FakeTimer* next = earliest();
        if (!next)
            return false;
        fire(*next);
        return true;
    }
    // Fires timers until none is active, at most `limit` of them; how many fired.
    int runTimers(int limit = 100000)
    {
        int fired = 0;
        while (fired < limit && fireNext())
            ++fired;
        return fired;
    }
    // Fires the earliest active timer that was armed for ms; false when none is.
    bool fireArmedFor(int ms)
    {
        FakeTimer* next = earliest(ms, ms);
        if (!next)
            return false;
        fire(*next);
        return true;
    }
    // Whether a timer armed for ms is active.
    bool armedFor(int ms) { return earliest(ms, ms) != nullptr; }
    // The interval of the earliest active timer, or -1 when none is active.
    std::int64_t nextDueIn()
    {
        FakeTimer* next = earliest();
        return next ? next->due - nowMs : -1;
    }
    int activeTimers() const
    {
        return static_cast<int>(std::count_if(timers_.begin(), timers_.end(), [](FakeTimer* t) { return t->active; }));
    }

    void setInstant(bool instant, int longestMs = std::numeric_limits<int>::max())
    {
        instant_ = instant;
        instantLimitMs_ = longestMs;
    }

    std::int64_t nowMs = 1000;
    // The interval of every start(), in order.
    std::vector<int> starts;

private:
    class FakeTimer final : public Timer {
    public:
        explicit FakeTimer(ManualClock& clock) : clock_(clock) { clock_.timers_.push_back(this); }
        ~FakeTimer() override { std::erase(clock_.timers_, this); }
        void start(int ms) override
        {
            active = true;
            interval = ms;
            due = clock_.nowMs + ms;
            order = ++clock_.sequence_;
            clock_.starts.push_back(ms);
            if (clock_.instant_)
                clock_.schedulePump();
        }
        void stop() override { active = false; }
        bool isActive() const override { return active; }

        bool active = false;
        int interval = 0;
        std::int64_t due = 0;
        std::uint64_t order = 0;

    private:
        ManualClock& clock_;
    };

    // The earliest active timer armed for an interval within [shortestMs, longestMs].
    FakeTimer* earliest(int shortestMs = 0, int longestMs = std::numeric_limits<int>::max())
    {
        FakeTimer* best = nullptr;
        for (FakeTimer* t : timers_)
            if (t->active && t->interval >= shortestMs && t->interval <= longestMs &&
                (!best || t->due < best->due || (t->due == best->due && t->order < best->order)))
                best = t;
        return best;
    }
    void fire(FakeTimer& timer)
    {
        nowMs = std::max(nowMs, timer.due);
        timer.active = false;
        if (timer.onTimeout)
            timer.onTimeout();
    }
    void schedulePump()
    {
        if (pumpScheduled_)
            return;
        pumpScheduled_ = true;
        QTimer::singleShot(0, &context_, [this] {
            pumpScheduled_ = false;
            // One timer per turn of the event loop, so I/O that is ready is seen
            // between two steps as it would be between two real waits.
            if (FakeTimer* next = earliest(0, instantLimitMs_)) {
                fire(*next);
                if (earliest(0, instantLimitMs_))
                    schedulePump();
            }
        });
    }

    std::vector<FakeTimer*> timers_;
    std::uint64_t sequence_ = 0;
    bool instant_ = false;
    int instantLimitMs_ = std::numeric_limits<int>::max();
    bool pumpScheduled_ = false;
    // Pumps scheduled by a clock that has gone away never run.
    QObject context_;
};

}  // namespace korvane::test
