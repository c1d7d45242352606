/*
 * Implements the real Clock: ticks come from std::chrono::steady_clock, and each Timer is a
 * single-shot, precise QTimer owned by the wrapper. systemClock hands out one function-local
 * static, built on first use.
 */
#include "core/base/Clock.h"

#include <QTimer>

#include <chrono>

namespace korvane {

namespace {

class QtTimer final : public Timer {
public:
    QtTimer()
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        // Fires onTimeout only when it is set, so a timer without a handler expires without
        // effect.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTimeout)
                onTimeout();
        });
    }
    void start(int ms) override { timer_.start(ms); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class SystemClock final : public Clock {
public:
    std::uint32_t tickMs() override
    {
        using namespace std::chrono;
        // Truncating to 32 bits makes the tick wrap at 2^32 ms, as Clock.h states.
        return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    std::int64_t monotonicNs() override
    {
        using namespace std::chrono;
        return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    }
    std::unique_ptr<Timer> createTimer() override { return std::make_unique<QtTimer>(); }
};

}  // namespace

Clock& systemClock()
{
    static SystemClock clock;
    return clock;
}

}  // namespace korvane
