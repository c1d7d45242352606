// The command-line tool over USB with the simulator as a virtual HID device
// (/dev/uhid), found as the window finds it (--usb). Each command over --usb=NODE is
// checked against the window in CliSystemTest's table of links. Skipped where
// /dev/uhid is missing; `scripts/dev.sh vm-test` runs it in a virtual machine.

#include "CliFixture.h"

#include "core/link/platform/SystemTransports.h"
#include "support/core/KernelUsb.h"
#include "support/core/SimulatorLinks.h"

namespace korvane::test {
namespace {

using procsim::Simulator;

class CliUsb : public CliFixture {
protected:
    SystemTransports transports;
};

TEST_F(CliUsb, FirmwareReachesTheProcessorOverUsb)
{
    SKIP_WITHOUT_UHID();
    Simulator sim;
    // Reports that carry a whole envelope.
    const LinkAddress address = serveSimulator(sim, SimLink::Usb, transports.hidController(), 512);
    ASSERT_FALSE(address.target.isEmpty());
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
