#pragma once
// USB HID devices as the tool needs them: finding the processor's interface,
// claiming it, and moving whole reports. The real controller lives in the platform
// layer (core/link/platform); tests substitute fakes.
//
// Reports are handled the way the processor's protocol counts them: every report,
// in either direction, starts with its report id byte, which is 0 for a device that
// does not number its reports, and the report lengths count that byte.

#include "core/link/LinkResult.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

// The processor's HID interface.
constexpr std::uint16_t DeviceVendorId = 0x0416;
constexpr std::uint16_t DeviceProductId = 0xF002;

// Reports longer than the envelope buffers (2048 bytes) are refused when the link
// opens.
constexpr int MaxHidReportLength = 2048;

struct HidDeviceInfo {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string path;
};

// One claimed device. Writes come from the main thread, reads from the reader
// thread; the two may run at the same time. Destroying it releases the claim.
class HidDevice {
public:
    virtual ~HidDevice() = default;
    // The path it was claimed through, as the enumeration lists it while the device
    // is present.
    virtual const std::string& path() const = 0;
    // Discards the input reports queued for the device.
    virtual void flushInput() = 0;
    // Report byte lengths, each counting the report id byte; 0 when the device has
    // no report of that kind.
    virtual int inputReportLength() const = 0;
    virtual int outputReportLength() const = 0;
    // Writes one output report (report id first) and waits until it is written.
    virtual LinkResult<void> writeReport(const std::uint8_t* data, int length) = 0;
    // Reads one input report (report id first) into buffer, waiting at most
    // timeoutMs: the report's length, or 0 when none came in time. Fails when the
    // device is gone or cannot be read.
    virtual LinkResult<int> readReport(std::uint8_t* buffer, int length, int timeoutMs) = 0;
    // Any thread: makes a readReport waiting now, and every later one, return 0 at
    // once, so a reader that is asked to end does not wait for its time-out. A
    // device that cannot do this leaves the reader to see the request after it.
    virtual void interruptRead() {}
};

// Finds and claims devices; all calls on the main thread.
class HidController {
public:
    virtual ~HidController() = default;
    // Every HID device present, in the controller's order.
    virtual std::vector<HidDeviceInfo> enumerate() = 0;
    // Claims the first present device with these ids that is not already claimed
    // through this controller and opens it. Fails when there is none or it cannot
    // be opened. The device must be destroyed before the controller.
    virtual LinkResult<std::unique_ptr<HidDevice>> claim(std::uint16_t vendorId, std::uint16_t productId) = 0;
    // Claims the device at this node (a path the enumeration lists) unless it is
    // already claimed through this controller. Fails as claim() does.
    virtual LinkResult<std::unique_ptr<HidDevice>> claimNode(const std::string& path) = 0;

    // Raised on the main thread when the set of HID devices may have changed: once
    // for a burst of arrivals and removals, possibly late, and possibly for a change
    // already seen through an enumeration.
    std::function<void()> onDeviceChange;
};

}  // namespace korvane
