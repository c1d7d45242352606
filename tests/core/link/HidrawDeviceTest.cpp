// The platform's HID side: a claimed hidraw device driven through a socket pair
// that stands in for its node (reports always start with their id; writes, flushes,
// the read's time-out and wake, a device that goes), and the real controller on a
// machine without the processor attached.

#include "core/link/platform/HidrawController.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <future>
#include <iostream>
#include <string>

namespace korvane {
namespace {

// One end is the device node as the tool holds it, the other the device: each
// write on either side is one report.
class NodePair {
public:
    NodePair()
    {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        node = ends[0];
        device = ends[1];
    }
    ~NodePair()
    {
        if (device >= 0)
            ::close(device);
    }
    void send(const std::string& bytes) { ASSERT_EQ(::write(device, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    std::string receive()
    {
        char buffer[4096];
        const ssize_t n = ::read(device, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    void unplug()
    {
        ::close(device);
        device = -1;
    }
    int node = -1;  // owned by the device object
    int device = -1;
};

HidReportLengths lengths(int input, int output, bool numbered)
{
    HidReportLengths l;
    l.input = input;
    l.output = output;
    l.numbered = numbered;
    return l;
}

TEST(HidrawDevice, InputReportsAlwaysStartWithTheReportId)
{
    struct Case {
        const char* name;
        bool numbered;
        std::string sent;      // what the node delivers
        std::string expected;  // what the reader gets
    };
    const std::string payload = std::string(4, '\xFF') + "\x0C\x10\x00\x00" + "S00OPMR008\r\n";
    const Case cases[] = {
        {"unnumbered: the node leaves the id off", false, payload, std::string(1, '\0') + payload},
        {"numbered: the id comes with the report", true, "\x05" + payload, "\x05" + payload},
    };
    for (const auto& c : cases) {
        NodePair pair;
        auto device = makeHidrawDevice("/dev/hidrawPAIR", pair.node, lengths(65, 65, c.numbered), {});
        pair.send(c.sent);
        std::array<std::uint8_t, 2048> buffer{};
        const LinkResult<int> got = device->readReport(buffer.data(), device->inputReportLength(), 5000);
        ASSERT_TRUE(got) << c.name << ": " << got.error();
        ASSERT_EQ(*got, static_cast<int>(c.expected.size())) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(*got)), c.expected)
            << c.name;
    }
}

TEST(HidrawDevice, WritesFlushesTimesOutAndNoticesTheDeviceGoing)
{
    NodePair pair;
    bool released = false;
    {
        auto device = makeHidrawDevice("/dev/hidrawPAIR", pair.node, lengths(65, 65, false), [&] { released = true; });
        const std::string report = std::string(1, '\0') + std::string(64, '\xAB');
        EXPECT_TRUE(device->writeReport(reinterpret_cast<const std::uint8_t*>(report.data()), 65).ok());
        EXPECT_EQ(pair.receive(), report);  // the id byte goes to the node, which drops it on the wire

        std::array<std::uint8_t, 2048> buffer{};
        pair.send("stale one");
        pair.send("stale two");
        device->flushInput();
        EXPECT_EQ(*device->readReport(buffer.data(), 65, 1), 0);  // nothing left: the slice ends empty

        pair.unplug();
        const LinkResult<int> gone = device->readReport(buffer.data(), 65, 5000);
        EXPECT_FALSE(gone.ok());
        EXPECT_EQ(gone.error(), "The USB device has gone");
        EXPECT_FALSE(released);
    }
    EXPECT_TRUE(released);
}

TEST(HidrawController, MachineWithoutTheProcessorFindsAndClaimsNothing)
{
    HidrawController controller;
    for (const auto& device : controller.enumerate())
        if (device.vendorId == DeviceVendorId && device.productId == DeviceProductId)
            GTEST_SKIP() << "a processor is attached to this machine";
    const auto claimed = controller.claim(DeviceVendorId, DeviceProductId);
    EXPECT_FALSE(claimed.ok());
    EXPECT_EQ(claimed.error(), "USB device not found");
    if (!controller.watching())
        std::cout << "no udev monitor here: plugging and unplugging would go unnoticed\n";
}

TEST(HidrawDevice, AnInterruptEndsTheReadWaitingNowAndEveryLaterOne)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    HidReportLengths lengths;
    lengths.input = lengths.output = 65;
    auto device = makeHidrawDevice("/dev/hidrawPAIR", ends[0], lengths, {});

    // A read that would wait a minute for a report.
    auto waiting = std::async(std::launch::async, [&] {
        std::array<std::uint8_t, 65> buffer{};
        return device->readReport(buffer.data(), 65, 60 * 1000);
    });
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    device->interruptRead();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(*waiting.get(), 0);

    // A report waiting now is not taken any more: the reader is being stopped.
    ASSERT_EQ(::write(ends[1], "report", 6), 6);
    std::array<std::uint8_t, 65> buffer{};
    EXPECT_EQ(*device->readReport(buffer.data(), 65, 60 * 1000), 0);
    ::close(ends[1]);
}

}  // namespace
}  // namespace korvane
