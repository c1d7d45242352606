/*
 * Implements the real clock with the standard library's sleep and steady_clock.
 */
#include "app/Clock.h"

#include <chrono>
#include <thread>

namespace korvane {

void SystemClock::sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint32_t SystemClock::tickMs()
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits, which makes the count wrap.
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace korvane
