#pragma once
// The HID controller on Linux: devices found through hidapi, claimed devices
// driven through their hidraw node, and plug and unplug seen through a monitor of
// the hidraw subsystem, watched from the main thread's event loop. The monitor
// listens to the udev daemon's events, or to the kernel's own where no udev daemon
// runs (containers, minimal systems).

#include "core/link/Hid.h"
#include "core/link/HidReportDescriptor.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace korvane {

// A device node opened for reading and writing, as a claimed device claimed through
// path. It owns fd; release runs when it goes away.
std::unique_ptr<HidDevice> makeHidrawDevice(std::string path, int fd, const HidReportLengths& lengths,
                                            std::function<void()> release);

class HidrawController final : public HidController {
public:
    HidrawController();
    ~HidrawController() override;
    HidrawController(const HidrawController&) = delete;
    HidrawController& operator=(const HidrawController&) = delete;

    std::vector<HidDeviceInfo> enumerate() override;
    LinkResult<std::unique_ptr<HidDevice>> claim(std::uint16_t vendorId, std::uint16_t productId) override;
    LinkResult<std::unique_ptr<HidDevice>> claimNode(const std::string& path) override;

    // Whether plug and unplug are watched (a monitor could be made).
    bool watching() const { return notifier_ != nullptr; }

private:
    void monitorReadable();
    // Opens the node and claims it.
    LinkResult<std::unique_ptr<HidDevice>> openNode(const std::string& path);

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    // Nodes of the devices claimed and not yet released.
    std::shared_ptr<std::set<std::string>> claimed_;
};

}  // namespace korvane
