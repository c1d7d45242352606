// The command-line tool over USB: the simulator as a virtual HID device
// (/dev/uhid), found as the window finds it (--usb) or by its node (--usb=NODE).
// Skipped where /dev/uhid is missing; `scripts/dev.sh vm-test` runs it in a
// virtual machine.

#include "CliFixture.h"

#include "support/core/KernelUsb.h"
#include "core/link/platform/SystemTransports.h"
#include "support/core/EventLoop.h"


namespace korvane::test {
namespace {

using procsim::Simulator;

class CliUsb : public CliFixture {
protected:
    // Presents sim on USB and waits until the kernel lists it; its hidraw node.
    QString plugIn(Simulator& sim, std::size_t reportSize)
    {
        sim.openUhid(reportSize);
        std::string node;
        const bool listed = processEventsUntil(
            [&] {
                for (const auto& device : transports.hidController().enumerate())
                    if (device.vendorId == DeviceVendorId && device.productId == DeviceProductId)
                        node = device.path;
                return !node.empty();
            },
            20000);
        EXPECT_TRUE(listed) << "the virtual processor was not listed";
        return QString::fromStdString(node);
    }

    SystemTransports transports;
};

TEST_F(CliUsb, ReadAndVerifiedWriteOverUsbSendWhatTheWindowSends)
{
    SKIP_WITHOUT_UHID();
    Simulator sim;
    storeValues(sim, 'C', SetA);
    const QString node = plugIn(sim, procsim::kUhidReportSize);
    ASSERT_FALSE(node.isEmpty());

    const CliRun read = runCli({"--usb", "read", "--slot", "3", "-o", "usb.ZLT"}, 120000);
    ASSERT_EQ(read.exitCode, 0) << read.out.toStdString() << read.err.toStdString();
    const ParameterValues values = readSettings("usb.ZLT");
    EXPECT_TRUE(std::equal(SetA.begin(), SetA.begin() + param::LR, values.begin()));
    const auto byTool = sim.frames();
    ASSERT_EQ(byTool.size(), 2u + 22u);

    sim.clearRecords();
    WindowActions window;
    ASSERT_NO_FATAL_FAILURE(window.connect({LinkKind::Usb, QString(), 7}));
    ASSERT_NO_FATAL_FAILURE(window.readBack(3));
    window.close();
    const auto byWindow = sim.frames();
    ASSERT_EQ(byWindow.size(), byTool.size());
    for (std::size_t i = 0; i < byTool.size(); ++i) {
        EXPECT_EQ(byTool[i].bytes, byWindow[i].bytes) << "frame " << i;
        EXPECT_EQ(byTool[i].envelope, byWindow[i].envelope) << "envelope of frame " << i;
    }

    writeSettings("set-b.ZLT", SetB);
    const CliRun write = runCli({"--json", "--usb=" + node, "write", "--slot", "3", "set-b.ZLT", "--verify"}, 120000);
    ASSERT_EQ(write.exitCode, 0) << write.out.toStdString() << write.err.toStdString();
    EXPECT_EQ(write.result("usb " + node).value("message").toString(), "slot 3 written from set-b.ZLT and verified");
    EXPECT_EQ(storedValues(sim, 'C'), SetB);
}

TEST_F(CliUsb, FirmwareReachesTheProcessorOverUsb)
{
    SKIP_WITHOUT_UHID();
    Simulator sim;
    ASSERT_FALSE(plugIn(sim, 512).isEmpty());  // reports that carry a whole envelope
    const std::vector<std::uint8_t> bytes = patternImage(1000);
    ASSERT_NO_FATAL_FAILURE(writeImage("image.bin", bytes));

    const CliRun run = runCli({"--json", "--usb", "flash", "image.bin"}, 120000);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.result("usb").value("message").toString().startsWith("Process Done!! [ "));
    ASSERT_TRUE(sim.waitForPackets(1 + 4 + 1 + 1 + 1));
    EXPECT_EQ(sim.image(), bytes);
}

}  // namespace
}  // namespace korvane::test
