// The USB link end to end through the kernel: the simulator as a virtual HID device
// (/dev/uhid), found through hidraw, plugged and unplugged while the window runs,
// another vendor's device coming and going beside it, and two windows sharing it
// through the USB mode lock. Skipped where /dev/uhid is missing; run in a virtual
// machine by `scripts/dev.sh vm-test`.

#include "e2e/SimulatorFixture.h"
#include "link/LinkController.h"
#include "procsim/Uhid.h"
#include "ui_TForm1.h"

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

    HidController& hid() { return w->ctx().link->hidController(); }

    // Another vendor's device comes and goes while the link is open: each time the
    // window is told, and the link stays as it is.
    void plugAndUnplugAnotherDevice()
    {
        NotificationCounter notifications(hid(), [&] { return listed(hid(), MouseVendor, MouseProduct); });
        procsim::IdleUhidDevice mouse({"another vendor's device", MouseVendor, MouseProduct, 8});
        ASSERT_TRUE(until([&] { return notifications.matched >= 1; }, 10000))
            << "arrival not seen, " << notifications.count << " notifications";
        EXPECT_TRUE(w->state().LinkOpen);
        const int beforeRemoval = notifications.count;
        mouse.remove();
        ASSERT_TRUE(until(
            [&] { return notifications.count > beforeRemoval && !listed(hid(), MouseVendor, MouseProduct); }, 10000))
            << "removal not seen";
        EXPECT_TRUE(w->state().LinkOpen);
    }
};

TEST_F(UsbE2e, ProcessorPluggedInAfterStartUpIsOfferedAndOpensAgainAfterAClose)
{
    makeWindow();
    QCoreApplication::processEvents();  // the start-up look, which finds nothing
    ASSERT_FALSE(w->ui().CNTBTN->isEnabled());
    sim.setModel(105);
    sim.openUhid();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        sim.clearRecords();
        ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Usb));
        EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
        EXPECT_EQ(w->ui().StModel->text(), QStringLiteral("Vela2"));
        EXPECT_TRUE(w->ui().ProgBtn->isEnabled());
        EXPECT_FALSE(w->ui().RBTCP->isEnabled());

        w->ui().CNTBTN->click();
        EXPECT_FALSE(w->state().LinkOpen);
        EXPECT_TRUE(w->ui().CNTBTN->isEnabled());  // the processor is still there
    }
    EXPECT_TRUE(w->dialogs.messages.empty());
}

TEST_F(UsbE2e, AnotherDeviceComingAndGoingLeavesTheOpenLinkWorking)
{
    startUsb();
    ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Usb));
    ASSERT_NO_FATAL_FAILURE(plugAndUnplugAnotherDevice());

    sim.clearRecords();
    w->ui().ReadBtn->click();
    ASSERT_TRUE(until([&] { return w->state().ReplyStep == ReplyStepIdle; }, 30000));
    EXPECT_EQ(sim.frameTexts().size(), 22u);
    EXPECT_TRUE(w->dialogs.messages.empty());
}

TEST_F(UsbE2e, ProcessorUnpluggedDuringAReadBackClosesTheLinkAndCanBePluggedInAgain)
{
    startUsb();
    ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Usb));
    sim.clearRecords();
    sim.setSilentAfter(5);  // the read-back waits for its sixth answer
    w->ui().ReadBtn->click();
    ASSERT_TRUE(until([&] { return sim.frames().size() == 6; }, 10000));
    ASSERT_NE(w->state().ReplyStep, ReplyStepIdle);

    sim.stop();  // unplugs the virtual device
    ASSERT_TRUE(until([&] { return !w->state().LinkOpen; }, 10000));
    EXPECT_EQ(w->ctx().link->devInThread(), nullptr);
    EXPECT_EQ(w->ui().CNTBTN->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(w->ui().StatusPanel->isHidden());
    EXPECT_FALSE(w->ui().ProgBtn->isEnabled());
    EXPECT_TRUE(w->ui().RBTCP->isEnabled());
    EXPECT_TRUE(w->dialogs.messages.empty());
    EXPECT_TRUE(until([&] { return !w->ui().CNTBTN->isEnabled(); }));  // nothing to connect to
    // The unfinished read-back is reported by its reply time-out, raised here
    // rather than waited for.
    ASSERT_TRUE(w->ctx().Timer1.isActive());
    ASSERT_TRUE(QMetaObject::invokeMethod(&w->ctx().Timer1, "timeout", Qt::DirectConnection));
    EXPECT_EQ(w->dialogs.messages, (std::vector<ShownMessage>{{ShownMessage::Plain, "Communication Error !!"}}));

    // The processor comes back: a new link reads back the whole slot.
    procsim::Simulator again;
    again.openUhid();
    ASSERT_TRUE(until([&] { return w->ui().CNTBTN->isEnabled(); }, 10000));
    w->ui().CNTBTN->click();
    ASSERT_TRUE(until([&] { return w->state().ReplyStep == ReplyStepIdle; }, 10000));
    w->dialogs.messages.clear();
    w->ui().ReadBtn->click();
    ASSERT_TRUE(until([&] { return w->state().ReplyStep == ReplyStepIdle; }, 30000));
    EXPECT_EQ(again.frameTexts().size(), 2u + 22u);
    EXPECT_TRUE(w->state().LinkOpen);
    EXPECT_TRUE(w->dialogs.messages.empty());
}

TEST_F(UsbE2e, ProcessorUnpluggedIsNoticedByTheReaderWhereNothingTellsOfIt)
{
    startUsb();
    ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Usb));
    hid().onDeviceChange = nullptr;  // as where no monitor of plugging can be had
    sim.stop();
    ASSERT_TRUE(until([&] { return !w->state().LinkOpen; }, 10000));
    EXPECT_EQ(w->ctx().link->devInThread(), nullptr);
    EXPECT_EQ(w->ui().CNTBTN->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(w->ui().CNTBTN->isEnabled());  // looked again: the processor has gone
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
        return std::make_unique<TestWindow>(options);
    };
    auto first = window();
    auto second = window();
    // Selecting USB takes the lock; at start-up it is selected without being taken.
    first->ui().RBTCP->click();
    first->ui().RBUSB->click();
    w = std::move(first);
    ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Usb));
    auto holder = std::move(w);

    second->ui().RBTCP->click();
    second->ui().RBUSB->click();
    EXPECT_EQ(second->dialogs.messages,
              (std::vector<ShownMessage>{{ShownMessage::Plain, "USB mode already used by another program!! "}}));
    EXPECT_TRUE(second->ui().RBCOM->isChecked());
    EXPECT_TRUE(holder->state().LinkOpen);

    // The first window closes its link and leaves USB mode; the second takes over.
    holder->ui().CNTBTN->click();
    holder->ui().RBCOM->click();
    second->dialogs.messages.clear();
    second->ui().RBUSB->click();
    EXPECT_TRUE(second->dialogs.messages.empty());
    w = std::move(second);
    sim.clearRecords();
    ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Usb));
    EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
    EXPECT_TRUE(holder->dialogs.messages.empty());
}

}  // namespace
