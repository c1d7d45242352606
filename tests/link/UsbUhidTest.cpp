// The whole USB path against the simulator presented as a virtual HID device
// through the kernel's uhid interface: found when it appears, the model query over
// real output and input reports, and the link closed when it disappears. Skipped
// where /dev/uhid is not available (no module, or no write access); run in a
// virtual machine by `scripts/dev.sh vm-test`.

#include "procsim/Simulator.h"
#include "support/EventLoop.h"
#include "support/KernelUsb.h"
#include "support/TestWindow.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

TEST(UsbUhid, VirtualProcessorIsFoundQueriedAndLost)
{
    SKIP_WITHOUT_UHID();

    TestWindow::Options options;
    options.systemLinks = true;
    TestWindow w(options);
    procsim::Simulator sim;
    sim.setResolution(0);
    sim.setModel(105);
    sim.openUhid();

    // The device appears: the start-up notification or the plug event finds it.
    ASSERT_TRUE(processEventsUntil([&] { return w.ui().CNTBTN->isEnabled(); }, 10000));
    w.ui().CNTBTN->click();
    ASSERT_TRUE(w.state().LinkOpen) << (w.dialogs.messages.empty() ? QString() : w.dialogs.messages[0].text).toStdString();
    ASSERT_TRUE(processEventsUntil([&] { return w.state().ReplyStep == ReplyStepIdle; }, 10000));
    EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
    EXPECT_EQ(w.ui().StModel->text(), QStringLiteral("Vela2"));
    EXPECT_EQ(w.ui().StRes->text(), QStringLiteral("1280 x 720"));

    // The device disappears: the link closes without a message.
    sim.stop();
    ASSERT_TRUE(processEventsUntil([&] { return !w.state().LinkOpen; }, 10000));
    EXPECT_FALSE(w.ui().CNTBTN->isEnabled());
    EXPECT_TRUE(w.dialogs.messages.empty());
}

}  // namespace
}  // namespace korvane::test
