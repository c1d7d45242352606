#pragma once
// The links a test reaches the processor simulator over, for tests that run one body
// over a table of links: TCP on 127.0.0.1, the serial link on a pseudo-terminal, and
// USB with the simulator as a virtual HID device (where /dev/uhid exists). The names
// end the names of the tests, so the USB ones contain "Usb", which is what the
// virtual machine run of `scripts/dev.sh vm-test` selects them by.
//
// For tests that link the simulator (procsim_core) and the link area. Test thread only.

#include "core/link/DeviceLink.h"
#include "procsim/Simulator.h"
#include "support/core/EventLoop.h"
#include "support/core/KernelUsb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace korvane::test {

enum class SimLink { Tcp, Pty, Usb };

inline std::string simLinkName(SimLink link)
{
    switch (link) {
    case SimLink::Tcp: return "Tcp";
    case SimLink::Pty: return "PseudoTerminal";
    case SimLink::Usb: return "Usb";
    }
    return "?";
}
inline void PrintTo(SimLink link, std::ostream* out) { *out << simLinkName(link); }
inline std::string simLinkTestName(const ::testing::TestParamInfo<SimLink>& info) { return simLinkName(info.param); }

// Serves sim on `link` and returns the address a link of the tool opens to reach it:
// a TCP port on 127.0.0.1, the pseudo-terminal's path, or the hidraw node the kernel
// gives the virtual device (listed by `hid` once it is there; an empty target when
// it does not appear, which fails the test). USB reports are reportSize bytes long;
// a USB test calls SKIP_WITHOUT_UHID() first.
inline LinkAddress serveSimulator(procsim::Simulator& sim, SimLink link, HidController& hid,
                                  std::size_t reportSize = procsim::kUhidReportSize)
{
    switch (link) {
    case SimLink::Tcp: return {LinkKind::Tcp, QStringLiteral("127.0.0.1"), sim.listenTcp(0, "127.0.0.1")};
    case SimLink::Pty: return {LinkKind::Serial, QString::fromStdString(sim.openPty()), 7};
    case SimLink::Usb: break;
    }
    const auto processorNodes = [&] {
        std::vector<std::string> nodes;
        for (const auto& device : hid.enumerate())
            if (device.vendorId == DeviceVendorId && device.productId == DeviceProductId)
                nodes.push_back(device.path);
        return nodes;
    };
    const std::vector<std::string> before = processorNodes();
    sim.openUhid(reportSize);
    std::string node;
    const bool listed = processEventsUntil(
        [&] {
            for (const auto& listed : processorNodes())
                if (std::find(before.begin(), before.end(), listed) == before.end())
                    node = listed;
            return !node.empty();
        },
        20000);
    EXPECT_TRUE(listed) << "the virtual processor was not listed";
    return {LinkKind::Usb, QString::fromStdString(node), 7};
}

}  // namespace korvane::test
