// Virtual USB HID devices through the kernel's uhid interface (/dev/uhid): the
// simulated processor's, and idle ones of other vendors for tests of plugging and
// unplugging. A device exists while its descriptor is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace procsim {

// The longest report a virtual device offers: the processor's protocol moves no
// more than one 512-byte envelope per report.
inline constexpr std::size_t kUhidMaxReportSize = 1024;

struct UhidDeviceSetup {
    std::string name;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    // Input and output reports of this many bytes, without report ids.
    std::size_t reportSize = 64;
};

// A report descriptor with a vendor-defined usage page and one input and one
// output report of reportSize bytes (1..kUhidMaxReportSize), not numbered.
std::vector<std::uint8_t> vendorReportDescriptor(std::size_t reportSize);

// Creates the device and returns the open /dev/uhid descriptor; closing it removes
// the device. Throws SimulatorError when /dev/uhid cannot be used.
int createUhidDevice(const UhidDeviceSetup& setup);

// A device that is plugged in while the object lives and answers nothing.
class IdleUhidDevice {
public:
    explicit IdleUhidDevice(const UhidDeviceSetup& setup);
    ~IdleUhidDevice();
    IdleUhidDevice(const IdleUhidDevice&) = delete;
    IdleUhidDevice& operator=(const IdleUhidDevice&) = delete;

    // Unplugs it now; nothing when already unplugged.
    void remove();
    bool present() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace procsim
