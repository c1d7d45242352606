#pragma once
// Tests that need the kernel's USB HID layer: virtual devices through /dev/uhid,
// their hidraw nodes and plug events. Where /dev/uhid is missing they skip, unless
// KORVANE_REQUIRE_UHID is set (as in the virtual machine that runs them), where a
// missing /dev/uhid fails them instead of letting them pass unrun.

#include "link/Hid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace korvane::test {

inline bool uhidAvailable()
{
    return ::access("/dev/uhid", W_OK) == 0;
}

inline bool uhidRequired()
{
    const char* value = std::getenv("KORVANE_REQUIRE_UHID");
    return value && *value && *value != '0';
}

// Counts the HID controller's device-change notifications the window receives.
class NotificationCounter {
public:
    explicit NotificationCounter(HidController& hid) : hid_(hid), handler_(hid.onDeviceChange)
    {
        hid_.onDeviceChange = [this] {
            ++count;
            handler_();
        };
    }
    ~NotificationCounter() { hid_.onDeviceChange = handler_; }
    int count = 0;

private:
    HidController& hid_;
    std::function<void()> handler_;
};

}  // namespace korvane::test

// Use in a test body or SetUp: returns from it, skipped or failed, without /dev/uhid.
#define SKIP_WITHOUT_UHID()                                                                    \
    do {                                                                                       \
        if (!::korvane::test::uhidAvailable()) {                                              \
            if (::korvane::test::uhidRequired())                                              \
                FAIL() << "/dev/uhid is not available, and KORVANE_REQUIRE_UHID is set";      \
            GTEST_SKIP() << "/dev/uhid is not available here";                                 \
        }                                                                                      \
    } while (0)
