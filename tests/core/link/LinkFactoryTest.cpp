// The factory makes a closed link of the address's kind, going where the address
// says, and lists the serial ports its transports find.

#include "core/link/LinkFactory.h"
#include "support/core/FakeTransports.h"
#include "support/core/ManualClock.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

TEST(LinkFactory, MakesAClosedLinkOfTheAddressesKind)
{
    struct Case {
        LinkAddress address;
        bool offersDownload;
        const char* description;
    };
    // Only the serial kind refuses download; a TCP address is described with its port after the
    // target, and a USB address with no target as just "usb".
    const Case cases[] = {
        {{LinkKind::Serial, QStringLiteral("/dev/ttyUSB0"), 7}, false, "serial /dev/ttyUSB0"},
        {{LinkKind::Usb, QString(), 7}, true, "usb"},
        {{LinkKind::Usb, QStringLiteral("/dev/hidraw3"), 7}, true, "usb /dev/hidraw3"},
        {{LinkKind::Tcp, QStringLiteral("127.0.0.1"), 7}, true, "tcp 127.0.0.1:7"},
    };
    ManualClock clock;
    FakeTransports transports;
    // One factory builds every case, from the same fake transports and manual clock.
    SystemLinkFactory factory(transports, clock);
    for (const auto& c : cases) {
        const auto link = factory.createLink(c.address);
        ASSERT_NE(link, nullptr) << c.description;
        EXPECT_EQ(link->kind(), c.address.kind) << c.description;
        EXPECT_EQ(link->address().target, c.address.target) << c.description;
        // createLink never opens the link it makes, so each starts Closed.
        EXPECT_EQ(link->state(), DeviceLink::State::Closed) << c.description;
        EXPECT_EQ(link->offersDownload(), c.offersDownload) << c.description;
        EXPECT_EQ(describeLink(link->address()).toStdString(), c.description);
    }
    // These two names are the ports the fake transports report.
    EXPECT_EQ(factory.serialPorts(), (std::vector<QString>{"/dev/ttyFAKE0", "/dev/ttyFAKE1"}));
}

TEST(LinkFactory, UsbLinksShareOneDiscoverySoTheyClaimDifferentDevices)
{
    ManualClock clock;
    FakeTransports transports;
    // Two processors plugged in, so there are two devices to claim.
    transports.hid.plugInProcessor();
    transports.hid.plugInProcessor();
    SystemLinkFactory factory(transports, clock);
    EXPECT_TRUE(factory.usbDiscovery().processorPresent());

    const auto first = factory.createLink({LinkKind::Usb, QString(), 7});
    const auto second = factory.createLink({LinkKind::Usb, QString(), 7});
    // Both links come from one factory's shared discovery, so the second open takes the device the
    // first did not hold; both end up claimed.
    first->open();
    second->open();
    EXPECT_TRUE(transports.hid.devices[0]->claimed);
    EXPECT_TRUE(transports.hid.devices[1]->claimed);
}

}  // namespace
}  // namespace korvane::test
