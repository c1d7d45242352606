#pragma once
// Tests that need the kernel's USB HID layer: virtual devices through /dev/uhid,
// their hidraw nodes and plug events. Where /dev/uhid is missing they skip, unless
// KORVANE_REQUIRE_UHID is set (as in the virtual machine that runs them), where a
// missing /dev/uhid fails them instead of letting them pass unrun.

#include "core/link/Hid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>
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

// Whether the controller's enumeration lists a device with these ids.
inline bool listed(HidController& hid, std::uint16_t vendorId, std::uint16_t productId)
{
    for (const auto& device : hid.enumerate())
        if (device.vendorId == vendorId && device.productId == productId)
            return true;
    return false;
}

// Counts the HID controller's device-change notifications the window receives, and
// those that find `condition` holding (looked at as each one comes in).
class NotificationCounter {
public:
    explicit NotificationCounter(HidController& hid, std::function<bool()> condition = {})
        : hid_(hid), handler_(hid.onDeviceChange), condition_(std::move(condition))
    {
        hid_.onDeviceChange = [this] {
            ++count;
            if (condition_ && condition_())
                ++matched;
            handler_();
        };
    }
    ~NotificationCounter() { hid_.onDeviceChange = handler_; }
    NotificationCounter(const NotificationCounter&) = delete;
    NotificationCounter& operator=(const NotificationCounter&) = delete;

    int count = 0;
    int matched = 0;

private:
    HidController& hid_;
    std::function<void()> handler_;
    std::function<bool()> condition_;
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
