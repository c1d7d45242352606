// The USB link end to end through the kernel: the simulator as a virtual HID device
// (/dev/uhid), found through hidraw, plugged and unplugged while the window runs,
// another vendor's device coming and going beside it, and two windows sharing it
// through the USB mode lock. Skipped where /dev/uhid is missing; run in a virtual
// machine by `scripts/dev.sh vm-test`.

#include "SimulatorFixture.h"
#include "core/device/Processor.h"
#include "procsim/Uhid.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTemporaryDir>

#include <string>
#include <vector>

using namespace korvane;
using namespace korvane::test;

namespace {

constexpr std::uint16_t MouseVendor = 0x093A;
constexpr std::uint16_t MouseProduct = 0x2510;

class UsbE2e : public SimulatorFixture {
protected:
    void SetUp() override { SKIP_WITHOUT_UHID(); }

    HidController& hid() { return w->hid(); }

    // Another vendor's device comes and goes while the link is open: each time the
    // window is told, and the link stays as it is.
    void plugAndUnplugAnotherDevice()
    {
        NotificationCounter notifications(hid(), [&] { return listed(hid(), MouseVendor, MouseProduct); });
        procsim::IdleUhidDevice mouse({"another vendor's device", MouseVendor, MouseProduct, 8});
        ASSERT_TRUE(until([&] { return notifications.matched >= 1; }, 10000))
            << "arrival not seen, " << notifications.count << " notifications";
        EXPECT_TRUE(linkOpen());
        const int beforeRemoval = notifications.count;
        mouse.remove();
        ASSERT_TRUE(until(
            [&] { return notifications.count > beforeRemoval && !listed(hid(), MouseVendor, MouseProduct); }, 10000))
            << "removal not seen";
        EXPECT_TRUE(linkOpen());
    }
};

TEST_F(UsbE2e, ProcessorPluggedInAfterStartUpIsOfferedAndOpensAgainAfterAClose)
{
    makeWindow();
    QCoreApplication::processEvents();  // the start-up look, which finds nothing
    ASSERT_FALSE(w->ui().connectButton->isEnabled());
    sim.setModel(105);
    sim.openUhid();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        sim.clearRecords();
        ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Usb));
        EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
        EXPECT_EQ(w->ui().modelLabel->text(), QStringLiteral("Vela2"));
        // Downloads are offered; Start itself waits for an image to be chosen.
        EXPECT_TRUE(w->processor().canStart(Processor::Operation::Download));
        EXPECT_FALSE(w->ui().startButton->isEnabled());
        EXPECT_FALSE(w->ui().tcpRadio->isEnabled());

        w->ui().connectButton->click();
        EXPECT_FALSE(linkOpen());
        EXPECT_TRUE(w->ui().connectButton->isEnabled());  // the processor is still there
    }
    EXPECT_TRUE(w->dialogs.messages.empty());
}

TEST_F(UsbE2e, AnotherDeviceComingAndGoingLeavesTheOpenLinkWorking)
{
    startUsb();
    ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Usb));
    ASSERT_NO_FATAL_FAILURE(plugAndUnplugAnotherDevice());

    sim.clearRecords();
    w->ui().readButton->click();
    ASSERT_TRUE(until([&] { return sequenceIdle(); }, 30000));
    EXPECT_EQ(sim.frameTexts().size(), 22u);
    EXPECT_TRUE(w->dialogs.messages.empty());
}

// The processor going away ends the read-back with the link: no time-out follows.
TEST_F(UsbE2e, ProcessorUnpluggedDuringAReadBackClosesTheLinkAndCanBePluggedInAgain)
{
    startUsb();
    ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Usb));
    sim.clearRecords();
    sim.setSilentAfter(5);  // the read-back waits for its sixth answer
    w->ui().readButton->click();
    ASSERT_TRUE(until([&] { return sim.frames().size() == 6; }, 10000));
    ASSERT_TRUE(w->processor().runner().isBusy());

    sim.stop();  // unplugs the virtual device
    ASSERT_TRUE(until([&] { return !linkOpen(); }, 10000));
    EXPECT_EQ(w->ui().connectButton->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(w->ui().waitPanel->isHidden());
    EXPECT_FALSE(w->ui().startButton->isEnabled());
    EXPECT_TRUE(w->ui().tcpRadio->isEnabled());
    EXPECT_TRUE(until([&] { return !w->ui().connectButton->isEnabled(); }));  // nothing to connect to
    EXPECT_FALSE(w->clock.armedFor(2000)) << "the read-back ended with the link";
    EXPECT_TRUE(w->dialogs.messages.empty());

    // The processor comes back: a new link reads back the whole slot.
    procsim::Simulator again;
    again.openUhid();
    ASSERT_TRUE(until([&] { return w->ui().connectButton->isEnabled(); }, 10000));
    w->ui().connectButton->click();
    ASSERT_TRUE(until([&] { return linkOpen() && queryAnswered(); }, 10000));
    w->ui().readButton->click();
    ASSERT_TRUE(until([&] { return sequenceIdle(); }, 30000));
    EXPECT_EQ(again.frameTexts().size(), 2u + 22u);
    EXPECT_TRUE(linkOpen());
    EXPECT_TRUE(w->dialogs.messages.empty());
}

TEST_F(UsbE2e, ProcessorUnpluggedIsNoticedByTheReaderWhereNothingTellsOfIt)
{
    startUsb();
    ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Usb));
    hid().onDeviceChange = [] {};  // as where no monitor of plugging can be had
    sim.stop();
    ASSERT_TRUE(until([&] { return !linkOpen(); }, 10000));
    EXPECT_EQ(w->ui().connectButton->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(until([&] { return !w->ui().connectButton->isEnabled(); }));  // looked again: the processor has gone
    EXPECT_TRUE(w->dialogs.messages.empty());
}

TEST_F(UsbE2e, TwoWindowsTakeTurnsWithTheProcessorThroughTheUsbModeLock)
{
    QTemporaryDir lockFolder;
    sim.openUhid();
    auto window = [&] {
        TestWindow::Options options;
        options.systemLinks = true;
        options.usbLockFolder = lockFolder.path();
        auto made = std::make_unique<TestWindow>(options);
        made->clock.setInstant(true, LongestPauseMs);
        return made;
    };
    auto first = window();
    auto second = window();
    // Selecting USB takes the lock; at start-up it is selected without being taken.
    first->ui().tcpRadio->click();
    first->ui().usbRadio->click();
    w = std::move(first);
    ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Usb));
    auto holder = std::move(w);

    second->ui().tcpRadio->click();
    second->ui().usbRadio->click();
    EXPECT_EQ(second->dialogs.messages,
              (std::vector<ShownMessage>{{ShownMessage::Plain, "USB mode already used by another program!! "}}));
    EXPECT_TRUE(second->ui().serialRadio->isChecked());
    EXPECT_TRUE(holder->processor().isOpen());

    // The first window closes its link and leaves USB mode; the second takes over.
    holder->ui().connectButton->click();
    holder->ui().serialRadio->click();
    second->dialogs.messages.clear();
    second->ui().usbRadio->click();
    EXPECT_TRUE(second->dialogs.messages.empty());
    w = std::move(second);
    sim.clearRecords();
    ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Usb));
    EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
    EXPECT_TRUE(holder->dialogs.messages.empty());
}

// Found when it appears, queried over real output and input reports, and closed
// without a message when it disappears.
TEST_F(UsbE2e, VirtualProcessorIsFoundQueriedAndLost)
{
    makeWindow();
    sim.setResolution(0);
    sim.setModel(105);
    sim.openUhid();

    ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Usb));
    EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
    EXPECT_EQ(w->ui().modelLabel->text(), QStringLiteral("Vela2"));
    EXPECT_EQ(w->ui().resolutionLabel->text(), QStringLiteral("1280 x 720"));

    sim.stop();
    ASSERT_TRUE(until([&] { return !linkOpen(); }, 10000));
    EXPECT_TRUE(until([&] { return !w->ui().connectButton->isEnabled(); }));
    EXPECT_TRUE(w->dialogs.messages.empty());
}

// With USB selected at start-up and no processor attached, Connect stays out of use.
TEST(UsbStartUp, WithoutTheProcessorConnectStaysOutOfUse)
{
    TestWindow::Options options;
    options.systemLinks = true;
    TestWindow w(options);
    for (const auto& device : w.hid().enumerate())
        if (device.vendorId == DeviceVendorId && device.productId == DeviceProductId)
            GTEST_SKIP() << "a processor is attached to this machine";
    ASSERT_TRUE(w.ui().usbRadio->isChecked());
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.ui().connectButton->isEnabled());
    EXPECT_TRUE(w.ui().pages->isTabVisible(w.ui().pages->indexOf(w.ui().firmwarePage)));
    EXPECT_TRUE(w.dialogs.messages.empty());
}

}  // namespace
