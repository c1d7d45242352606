// The window's serial link through a real kernel driver: a USB serial adapter
// (QEMU's FTDI adapter, bound by ftdi_sio, at /dev/ttyUSBn) whose far end the
// simulator serves on the host. The host plugs the adapter in, pulls it out during a
// read and plugs a mouse and a keyboard in and out, when the test asks it to. Runs
// only in the virtual machine of `scripts/dev.sh vm-test`; skipped elsewhere.
//
// While a read is to be caught in the middle, the window's clock is stepped by the
// test: after each answer the read waits for its 30 ms pause to be let pass.

#include "core/params/ParameterTable.h"
#include "SimulatorFixture.h"
#include "SliderValues.h"
#include "gui/ParameterControls.h"
#include "support/core/VmHost.h"

#include <QRadioButton>

#include <array>
#include <set>
#include <string>

using namespace korvane;
using namespace korvane::test;

namespace {


// A full parameter set, every value away from its start value.
constexpr Values Written = {111, 61, 1811, 21, 212, 72, 1712, 32, 313, 83, 1613, 43, 414, 94, 1514, 54,
                            140, 60, 43, 56, 7, 300};
// QEMU's emulated USB mouse and keyboard.
constexpr std::uint16_t QemuVendor = 0x0627;
// Generous: the guest runs about 17 times slower than the host, and the simulator
// waits before each answer.
constexpr int GuestWaitMs = 60000;

class UsbSerialE2e : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SKIP_OUTSIDE_THE_VM();
        QString whyNot;
        adapter = plugSerialAdapter(whyNot);
        ASSERT_FALSE(adapter.isEmpty()) << whyNot.toStdString();
        ptyPath = adapter.toStdString();  // typed into the port box as a device path
        makeWindow();
        controls = std::make_unique<ParameterControls>(w->window());
        ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Pty));
    }

    Values sliders() const { return sliderValues(*controls); }
    void setSliders(const Values& values)
    {
        moveSliders(*controls, values);
        ASSERT_EQ(sliders(), values);
    }
    // Writes `values` into memory slot 7, then moves every slider away from them.
    void writeSlot7(const Values& values)
    {
        w->find<QRadioButton>("slot7Radio")->click();
        setSliders(values);
        w->ui().writeButton->click();
        ASSERT_TRUE(until([&] { return sequenceIdle(); }, GuestWaitMs)) << "the write did not end";
        Values moved = values;
        for (int& v : moved)
            v = v > 1 ? v - 1 : v + 1;
        setSliders(moved);
    }
    // Starts a read with the window's pauses held by the test: it stops after its
    // first answer until readOn() lets it go on.
    void startHeldRead()
    {
        w->clock.setInstant(false);
        const std::size_t before = replies.size();
        w->ui().readButton->click();
        ASSERT_TRUE(until([&] { return replies.size() > before; }, GuestWaitMs)) << "no answer to the read";
        ASSERT_TRUE(w->processor().runner().isBusy());
    }
    // Lets the held read take `count` more answers.
    void readOn(int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::size_t before = replies.size();
            w->clock.advance(30);
            ASSERT_TRUE(until([&] { return replies.size() > before; }, GuestWaitMs)) << "the read stopped";
        }
    }
    // Lets the held read run to its end, its pauses passing at once again.
    void finishRead()
    {
        w->clock.setInstant(true, LongestPauseMs);
        w->clock.advance(30);
        ASSERT_TRUE(until([&] { return sequenceIdle(); }, GuestWaitMs)) << "the read did not end";
    }
    // QEMU's HID devices the window's controller lists (each once, though it lists
    // a device once for each of its top-level collections).
    int qemuDevicesListed()
    {
        std::set<std::string> nodes;
        for (const auto& device : w->hid().enumerate())
            if (device.vendorId == QemuVendor)
                nodes.insert(device.path);
        return static_cast<int>(nodes.size());
    }

    QString adapter;
    std::unique_ptr<ParameterControls> controls;
};

TEST_F(UsbSerialE2e, WritesAndReadsASlotThroughTheAdapter)
{
    EXPECT_EQ(w->ui().modelLabel->text(), QStringLiteral("Vela8"));
    ASSERT_NO_FATAL_FAILURE(writeSlot7(Written));
    w->ui().readButton->click();
    ASSERT_TRUE(until([&] { return sequenceIdle(); }, GuestWaitMs)) << "the read did not end";
    EXPECT_EQ(sliders(), Written);
    EXPECT_TRUE(linkOpen());
    EXPECT_TRUE(w->dialogs.messages.empty());
}

TEST_F(UsbSerialE2e, AnAdapterPulledOutDuringAReadClosesTheLinkSaysSoOnceAndOpensAgainWhenBack)
{
    ASSERT_NO_FATAL_FAILURE(startHeldRead());
    HostRequest pull(QStringLiteral("unplug serial"));
    ASSERT_TRUE(until([&] { return !linkOpen(); }, GuestWaitMs)) << "the link stayed open";
    ASSERT_TRUE(until([&] { return pull.answered(); }, GuestWaitMs));
    EXPECT_EQ(pull.answer(), "ok");

    const std::vector<ShownMessage> once{{ShownMessage::Error, QStringLiteral("The serial device %1 went away").arg(adapter)}};
    EXPECT_EQ(w->dialogs.messages, once);
    EXPECT_EQ(w->ui().connectButton->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(w->ui().connectButton->isEnabled());
    EXPECT_TRUE(w->ui().tcpRadio->isEnabled());
    EXPECT_TRUE(w->ui().waitPanel->isHidden());
    EXPECT_FALSE(w->processor().runner().isBusy());
    // Nothing more: no reply time-out, no second report.
    w->clock.advance(5000);
    runEventLoopFor(500);
    EXPECT_EQ(w->dialogs.messages, once);

    // Plugged in again it comes back under the same name, since the link gave the
    // old one up, and connects as before.
    QString whyNot;
    ASSERT_EQ(plugSerialAdapter(whyNot), adapter) << whyNot.toStdString();
    w->clock.setInstant(true, LongestPauseMs);
    ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Pty));
    w->ui().readButton->click();
    ASSERT_TRUE(until([&] { return sequenceIdle(); }, GuestWaitMs)) << "the read did not end";
    EXPECT_EQ(w->dialogs.messages, once);
}

TEST_F(UsbSerialE2e, AMouseAndAKeyboardPluggedAndPulledDuringAReadChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(writeSlot7(Written));
    // None left plugged in by an earlier run of this test that failed half-way.
    for (const char* request : {"unplug mouse", "unplug keyboard"})
        ASSERT_EQ(askHost(QString::fromLatin1(request)), "ok");
    ASSERT_TRUE(until([&] { return qemuDevicesListed() == 0; }, GuestWaitMs));
    ASSERT_NO_FATAL_FAILURE(startHeldRead());
    struct Step {
        const char* request;
        int listed;  // QEMU's devices the kernel lists afterwards
    };
    const Step steps[] = {{"plug mouse", 1}, {"plug keyboard", 2}, {"unplug mouse", 1}, {"unplug keyboard", 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.request);
        ASSERT_EQ(askHost(QString::fromLatin1(step.request)), "ok");
        ASSERT_TRUE(until([&] { return qemuDevicesListed() == step.listed; }, GuestWaitMs));
        // The read goes on between the changes.
        ASSERT_NO_FATAL_FAILURE(readOn(2));
        EXPECT_TRUE(linkOpen());
    }
    ASSERT_TRUE(w->processor().runner().isBusy()) << "the read ended before the devices had come and gone";
    ASSERT_NO_FATAL_FAILURE(finishRead());
    EXPECT_EQ(sliders(), Written);
    EXPECT_TRUE(linkOpen());
    EXPECT_TRUE(w->dialogs.messages.empty());
}

}  // namespace
