// The platform's HID side: a claimed device node driven through a socket pair that
// stands in for the hidraw node, and the real controller on a machine without the
// processor attached.

#include "link/LinkController.h"
#include "link/platform/HidrawController.h"
#include "support/TestWindow.h"
#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string>

namespace korvane::test {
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
    int node = -1;    // owned by the device object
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
        const int got = device->readReport(buffer.data(), device->inputReportLength(), 5000);
        ASSERT_EQ(got, static_cast<int>(c.expected.size())) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(got)), c.expected)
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
        EXPECT_TRUE(device->writeReport(reinterpret_cast<const std::uint8_t*>(report.data()), 65));
        EXPECT_EQ(pair.receive(), report);  // the id byte goes to the node, which drops it on the wire

        std::array<std::uint8_t, 2048> buffer{};
        pair.send("stale one");
        pair.send("stale two");
        device->flushInput();
        EXPECT_EQ(device->readReport(buffer.data(), 65, 1), 0);  // nothing left: the slice ends empty

        pair.unplug();
        EXPECT_EQ(device->readReport(buffer.data(), 65, 5000), -1);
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
    EXPECT_THROW(controller.claim(DeviceVendorId, DeviceProductId), LinkError);
    if (!controller.watching())
        std::cout << "no udev monitor here: plugging and unplugging would go unnoticed\n";
}

TEST(HidrawController, UsbSelectedAtStartKeepsTheButtonDisabledWithoutTheProcessor)
{
    TestWindow::Options options;
    options.systemLinks = true;
    TestWindow w(options);
    for (const auto& device : w.ctx().link->hidController().enumerate())
        if (device.vendorId == DeviceVendorId && device.productId == DeviceProductId)
            GTEST_SKIP() << "a processor is attached to this machine";
    ASSERT_TRUE(w.ui().RBUSB->isChecked());
    ASSERT_TRUE(processEventsUntil([&] { return !w.ui().CNTBTN->isEnabled(); }));
    EXPECT_TRUE(w.ui().PCMain->isTabVisible(1));
    EXPECT_TRUE(w.dialogs.messages.empty());
}

}  // namespace
}  // namespace korvane::test
