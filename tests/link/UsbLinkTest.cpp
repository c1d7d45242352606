// The USB link with a fake HID controller: finding the processor, claiming it,
// frames as output reports, replies through the reader and its hand-over, device
// changes, closing, and the lock that keeps USB mode to one running instance.

#include "link/DevInReader.h"
#include "link/LinkController.h"
#include "support/TestWindow.h"
#include "LinkTestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace korvane::test {
namespace {

using Message = ShownMessage;
// Vendor and product pairs that differ from DeviceVendorId/DeviceProductId, so the link has to
// pass over these devices when it looks for the processor.
constexpr std::uint16_t KeyboardVendor = 0x046D;
constexpr std::uint16_t KeyboardProduct = 0xC31C;
constexpr std::uint16_t MouseVendor = 0x093A;
constexpr std::uint16_t MouseProduct = 0x2510;

// Builds a 512-byte envelope filled with 0xFF, puts a fixed four-byte header at offsets 4..7 and
// the frame from offset 8. For example, the 12-byte frame "S00OPMR008\r\n" fills bytes 8..19, and
// bytes 0..3 and 20..511 stay 0xFF.
std::string commandEnvelope(const std::string& frame)
{
    std::string envelope(512, '\xFF');
    envelope.replace(4, 4, std::string("\x0C\x10\x00\x00", 4));
    envelope.replace(8, frame.size(), frame);
    return envelope;
}

// An input report carrying a reply frame: report id 0, then the envelope, cut to
// the 65 bytes of the processor's reports.
std::vector<std::uint8_t> replyReport(const std::string& frame)
{
    // Prepending report id 0 moves everything one byte along, so the frame starts at byte 9. 65
    // bytes are the id plus the first 64 envelope bytes, which is enough to hold a whole 12-byte
    // frame at bytes 9..20.
    const std::string bytes = std::string(1, '\0') + commandEnvelope(frame);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 65);
}

// The frame inside a written output report.
std::string frameIn(const std::string& report)
{
    // Byte 0 is the report id, 1..4 are 0xFF and 5..8 are the header, so the frame starts at byte
    // 9. Taking 10 characters drops the "\r\n": "S00OPMR000\r\n" yields "S00OPMR000".
    return report.substr(9, 10);
}

// Each test gets a fresh window with the fake HID controller. counter is built from &w.form() in
// the initializer list, so it must stay declared after w; members are constructed in declaration
// order.
class UsbLinkTest : public ::testing::Test {
protected:
    UsbLinkTest() : counter(&w.form()) {}

    LinkController& link() { return *w.ctx().link; }
    Ui::TForm1& ui() { return w.ui(); }
    FakeHidController& hid() { return w.hid(); }
    // These tests read 12 on the Connect button as the closed state and 13 as the open one.
    int helpContext() { return ui().CNTBTN->property("helpContext").toInt(); }

    // The 65-byte defaults match the reports that replyReport builds.
    FakeHidEntry& plugProcessor(int inputLength = 65, int outputLength = 65)
    {
        return hid().plugIn(DeviceVendorId, DeviceProductId, inputLength, outputLength);
    }
    // Lets the HID controller's first notification run, as once the window shows.
    void startUp()
    {
        // The Connect button is judged only after the controller's first enumeration, so openLink
        // has to wait for it before it clicks.
        ASSERT_TRUE(processEventsUntil([&] { return hid().enumerations > 0; }));
    }
    // A failed ASSERT here returns only from this helper, and the calling test goes on with its
    // next line.
    void openLink()
    {
        startUp();
        ASSERT_TRUE(ui().CNTBTN->isEnabled());
        ui().CNTBTN->click();
        ASSERT_TRUE(w.state().LinkOpen);
    }
    // The count includes the resolution query written on opening, so a count of 2 means one reply
    // has been answered.
    bool waitForWrites(FakeHidEntry& device, std::size_t count)
    {
        return processEventsUntil([&] { return device.written().size() >= count; });
    }
    // Checks the whole closed state: the buttons are back, the model text is cleared and the
    // reader thread is gone.
    void expectClosed()
    {
        EXPECT_FALSE(w.state().LinkOpen);
        EXPECT_EQ(helpContext(), 12);
        EXPECT_EQ(ui().CNTBTN->text(), "Connect");
        EXPECT_TRUE(ui().RBTCP->isEnabled());
        EXPECT_TRUE(ui().RBCOM->isEnabled());
        EXPECT_FALSE(ui().ProgBtn->isEnabled());
        EXPECT_TRUE(ui().StModel->text().isEmpty());
        EXPECT_EQ(link().devInThread(), nullptr);
    }

    TestWindow w;
    ReplyCounter counter;
};

// ---- Finding the processor ----

TEST_F(UsbLinkTest, FirstNotificationEnablesTheButtonOnlyWhenTheProcessorIsPresent)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> devices;
        bool enabled;
    };
    // Each case builds its own window, so enumerations start at zero and no device carries over.
    // Both the vendor id and the product id must match, which is why the vendor's other product
    // leaves the button off.
    const Case cases[] = {
        {"nothing", {}, false},
        {"a keyboard", {{KeyboardVendor, KeyboardProduct}}, false},
        {"vendor's other product", {{DeviceVendorId, 0xF001}}, false},
        {"keyboard and processor", {{KeyboardVendor, KeyboardProduct}, {DeviceVendorId, DeviceProductId}}, true},
    };
    for (const auto& c : cases) {
        TestWindow window;
        for (const auto& [vendor, product] : c.devices)
            window.hid().plugIn(vendor, product);
        EXPECT_FALSE(window.ui().CNTBTN->isEnabled()) << c.name;  // not offered before anything was looked for
        ASSERT_TRUE(processEventsUntil([&] { return window.hid().enumerations > 0; })) << c.name;
        EXPECT_EQ(window.ui().CNTBTN->isEnabled(), c.enabled) << c.name;
        // Selecting USB at start-up did not run its click: the tab stays, the address box too.
        EXPECT_TRUE(window.ui().PCMain->isTabVisible(1)) << c.name;
        EXPECT_TRUE(window.ui().IpAddressBox->isEnabled()) << c.name;
    }
}

TEST_F(UsbLinkTest, NotificationWithAnotherLinkSelectedChangesNothing)
{
    // With TCP selected, the queued first notification and a later one both leave enumerations at
    // 0; the button stays enabled because TCP enabled it.
    ui().RBTCP->click();
    QCoreApplication::processEvents();  // the first notification
    hid().deviceChanged();
    EXPECT_TRUE(ui().CNTBTN->isEnabled());
    EXPECT_EQ(hid().enumerations, 0);
}

// ---- Opening ----

TEST_F(UsbLinkTest, OpeningClaimsTheFirstUnclaimedProcessorAndFlushesIt)
{
    // The keyboard comes first and the first processor is claimed from outside, so the link has to
    // skip both and claim the second. The stale report fed before opening must be dropped by the
    // flush.
    hid().plugIn(KeyboardVendor, KeyboardProduct);
    FakeHidEntry& first = plugProcessor();
    FakeHidEntry& second = plugProcessor();
    const auto elsewhere = hid().claim(DeviceVendorId, DeviceProductId);  // takes the first
    second.feed(replyReport("S00OPMR008\r\n"));                            // stale input

    openLink();
    EXPECT_FALSE(first.written().size());
    EXPECT_TRUE(second.claimed);
    EXPECT_EQ(second.flushes, 1);
    EXPECT_EQ(second.queued(), 0u);
    // The only write is the resolution query sent on opening; ReplyStep 300 shows that the model
    // query has started.
    ASSERT_EQ(second.written().size(), 1u);
    EXPECT_EQ(frameIn(second.written()[0]), "S00OPMR000");
    EXPECT_EQ(w.state().ReplyStep, 300);
    EXPECT_EQ(helpContext(), 13);
    EXPECT_FALSE(ui().RBTCP->isEnabled());
    EXPECT_FALSE(ui().RBCOM->isEnabled());
    EXPECT_TRUE(ui().ProgBtn->isEnabled());
    EXPECT_NE(link().devInThread(), nullptr);
}

TEST_F(UsbLinkTest, FailedClaimLeavesTheLinkClosed)
{
    struct Case {
        const char* name;
        int inputLength, outputLength;
        bool unplugFirst;
        QString message;
    };
    // The "gone" case unplugs without a notification, so Connect is still enabled but the claim
    // fails. The other cases use report lengths larger than the link accepts.
    const Case cases[] = {
        {"gone before the claim", 65, 65, true, "USB device not found."},
        {"input reports too long", 2049, 65, false, "USB device reports not supported."},
        {"output reports too long", 65, 4096, false, "USB device reports not supported."},
    };
    for (const auto& c : cases) {
        TestWindow window;
        FakeHidEntry& processor = window.hid().plugIn(DeviceVendorId, DeviceProductId, c.inputLength, c.outputLength);
        ASSERT_TRUE(processEventsUntil([&] { return window.hid().enumerations > 0; }));
        if (c.unplugFirst)
            processor.unplug();  // no notification yet
        window.ui().CNTBTN->click();
        // Each case must show exactly one message, of kind DefaultError, with its own text.
        EXPECT_EQ(window.dialogs.messages, (std::vector<Message>{{Message::DefaultError, c.message}})) << c.name;
        EXPECT_FALSE(window.state().LinkOpen) << c.name;
        EXPECT_EQ(window.ui().CNTBTN->property("helpContext").toInt(), 12) << c.name;
        EXPECT_EQ(window.ctx().link->devInThread(), nullptr) << c.name;
        // A failed attempt must not keep the device claimed or write anything to it.
        EXPECT_FALSE(processor.claimed) << c.name;
        EXPECT_TRUE(processor.written().empty()) << c.name;
    }
}

// ---- Send path ----

TEST_F(UsbLinkTest, FrameGoesOutAsOneReportOfTheDevicesOutputLength)
{
    struct Case {
        int outputLength;
        std::string expected;
    };
    const std::string full = std::string(1, '\0') + commandEnvelope("S00XAB0123\r\n");
    // The report has the device's output length, whatever the envelope length. With 17, the report
    // holds the id, four 0xFF, four header bytes and only 8 frame characters, "S00XAB01". With
    // 1025, the 512 bytes past the envelope come out as zeros.
    const Case cases[] = {
        {65, full.substr(0, 65)},                        // 00, FF x4, 0C 10 00 00, frame, FF fill
        {513, full},                                     // the whole envelope
        {17, full.substr(0, 17)},                        // cut inside the frame
        {1025, full + std::string(512, '\0')},           // followed by zeros never written
    };
    for (const auto& c : cases) {
        TestWindow window;
        FakeHidEntry& processor = window.hid().plugIn(DeviceVendorId, DeviceProductId, 65, c.outputLength);
        ASSERT_TRUE(processEventsUntil([&] { return window.hid().enumerations > 0; }));
        window.ui().CNTBTN->click();
        window.ctx().link->SendFrame(makeFrame("S00XAB0123"));
        // written()[0] is the resolution query sent on opening, so the frame is the second write.
        ASSERT_EQ(processor.written().size(), 2u) << c.outputLength;
        EXPECT_EQ(processor.written()[1], c.expected) << c.outputLength;
    }
}

TEST_F(UsbLinkTest, DownloadPacketGoesOutFromSendEnvelopeWithReportIdZero)
{
    FakeHidEntry& processor = plugProcessor();
    openLink();
    auto& envelope = w.state().SendEnvelope;
    // Index 0 is left alone and has to come out as report id 0. The other bytes are i*7 truncated
    // to 8 bits; i = 40 gives 280, which is stored as 24.
    for (int i = 1; i <= 512; ++i)
        envelope[i] = static_cast<std::uint8_t>(i * 7);
    link().SendDownloadPacket();
    ASSERT_EQ(processor.written().size(), 2u);
    const std::string packet = processor.written()[1];
    EXPECT_EQ(packet, std::string(reinterpret_cast<const char*>(envelope.data()), 65));
    EXPECT_EQ(packet[0], '\0');
}

// ---- Receive path ----

TEST_F(UsbLinkTest, ModelQueryIsAnsweredThroughTheReader)
{
    FakeHidEntry& processor = plugProcessor();
    openLink();
    // The resolution reply makes the window send the model query as the second write. The model
    // reply then brings ReplyStep back to idle, and counter shows both replies were handled.
    processor.feed(replyReport("S00OPMR008\r\n"));
    ASSERT_TRUE(waitForWrites(processor, 2));
    EXPECT_EQ(frameIn(processor.written()[1]), "S00MDNR001");
    processor.feed(replyReport("S00MDNR403\r\n"));
    ASSERT_TRUE(processEventsUntil([&] { return w.state().ReplyStep == ReplyStepIdle; }));
    EXPECT_EQ(ui().StModel->text(), "Vela8");
    EXPECT_EQ(ui().StRes->text(), "1920 x 1080");
    EXPECT_EQ(counter.count, 2);
    // ReplyBuffer keeps the last reply frame with its terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.state().ReplyBuffer.data()), 12), "S00MDNR403\r\n");
}

TEST_F(UsbLinkTest, ReplyRestartsTheTimerWhileTheWaitingPanelIsShown)
{
    FakeHidEntry& processor = plugProcessor();
    openLink();
    // Timer1 is restarted only because the waiting panel is visible.
    ui().StatusPanel->show();
    processor.feed(replyReport("S00OPMR008\r\n"));
    ASSERT_TRUE(processEventsUntil([&] { return counter.count == 1; }));
    EXPECT_TRUE(w.ctx().Timer1.isActive());
}

TEST_F(UsbLinkTest, EnvelopeDuringADownloadGoesToTheDownloadAlone)
{
    plugProcessor();
    openLink();
    const std::string before = "S00OPMR008\r\n";
    // The envelope goes straight into ReceivedEnvelope and is delivered without the reader.
    // DownloadState 202 marks a download in progress, so the reply counter, ReplyBuffer and Timer1
    // must all stay untouched, even with the panel shown.
    std::copy(before.begin(), before.end(), w.state().ReplyBuffer.begin());
    ui().StatusPanel->show();
    w.state().DownloadState = 202;
    const std::string report = std::string(1, '\0') + commandEnvelope("0123456789AB");
    std::copy(report.begin(), report.end(), w.state().ReceivedEnvelope.begin());
    link().DeliverUsbEnvelope();
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.state().ReplyBuffer.data()), 12), before);
    EXPECT_FALSE(w.ctx().Timer1.isActive());
}

// ---- Device changes ----

// A keyboard, the processor (claimed by the link) and a spare processor plugged in
// after the link opened; each case changes the set, then the notification comes.
TEST_F(UsbLinkTest, OnlyTheRemovalOfItsOwnDeviceClosesTheOpenLink)
{
    struct Devices {
        FakeHidEntry& keyboard;
        FakeHidEntry& processor;
        FakeHidEntry& spare;
    };
    struct Case {
        const char* name;
        std::function<void(TestWindow&, Devices&)> change;
        bool closes;
    };
    // Each change happens first and the notification follows, as the platform reports after the
    // fact. The empty change only leaves the notification of the spare processor plugged in after
    // opening.
    const Case cases[] = {
        {"late notification of its own arrival", [](TestWindow&, Devices&) {}, false},
        {"mouse plugged in", [](TestWindow& w, Devices&) { w.hid().plugIn(MouseVendor, MouseProduct); }, false},
        {"keyboard unplugged", [](TestWindow&, Devices& d) { d.keyboard.unplug(); }, false},
        {"spare processor unplugged", [](TestWindow&, Devices& d) { d.spare.unplug(); }, false},
        {"its own processor unplugged", [](TestWindow&, Devices& d) { d.processor.unplug(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window;
        ReplyCounter replies(&window.form());
        FakeHidEntry& keyboard = window.hid().plugIn(KeyboardVendor, KeyboardProduct);
        FakeHidEntry& processor = window.hid().plugIn(DeviceVendorId, DeviceProductId);
        ASSERT_TRUE(processEventsUntil([&] { return window.hid().enumerations > 0; }));
        window.ui().CNTBTN->click();
        ASSERT_TRUE(window.state().LinkOpen);
        ASSERT_TRUE(processor.claimed);
        // The spare is plugged in after opening and stays unclaimed, so in the closing case
        // Connect stays enabled because a processor is still present.
        Devices devices{keyboard, processor, window.hid().plugIn(DeviceVendorId, DeviceProductId)};

        c.change(window, devices);
        window.hid().deviceChanged();
        if (c.closes) {
            EXPECT_FALSE(window.state().LinkOpen);
            EXPECT_EQ(window.ui().CNTBTN->property("helpContext").toInt(), 12);
            EXPECT_TRUE(window.ui().RBCOM->isEnabled());
            EXPECT_TRUE(window.ui().RBTCP->isEnabled());
            EXPECT_FALSE(window.ui().ProgBtn->isEnabled());
            EXPECT_FALSE(processor.claimed);
            EXPECT_EQ(window.ctx().link->devInThread(), nullptr);
            EXPECT_TRUE(window.ui().CNTBTN->isEnabled());  // the spare processor is there
            EXPECT_TRUE(window.dialogs.messages.empty());
            continue;
        }
        // Still open, on the same device, and it still carries the model query.
        EXPECT_TRUE(window.state().LinkOpen);
        EXPECT_EQ(window.ui().CNTBTN->property("helpContext").toInt(), 13);
        EXPECT_TRUE(window.ui().CNTBTN->isEnabled());
        EXPECT_TRUE(window.ui().ProgBtn->isEnabled());
        EXPECT_TRUE(processor.claimed);
        EXPECT_FALSE(devices.spare.claimed);
        // After a harmless change, the same device must still carry the query: a resolution reply
        // yields the model query as its second write.
        processor.feed(replyReport("S00OPMR008\r\n"));
        ASSERT_TRUE(processEventsUntil([&] { return processor.written().size() == 2; }));
        EXPECT_EQ(frameIn(processor.written()[1]), "S00MDNR001");
        EXPECT_EQ(replies.count, 1);
        EXPECT_TRUE(window.dialogs.messages.empty());
    }
}

TEST_F(UsbLinkTest, WithNoLinkOpenEachChangeRefreshesWhetherConnectIsOffered)
{
    startUp();
    EXPECT_FALSE(ui().CNTBTN->isEnabled());
    FakeHidEntry& processor = plugProcessor();
    // With no link open, each notification enumerates again, and the button follows only whether a
    // processor is present; the keyboard changes nothing.
    hid().deviceChanged();
    EXPECT_TRUE(ui().CNTBTN->isEnabled());
    hid().plugIn(KeyboardVendor, KeyboardProduct);
    hid().deviceChanged();
    EXPECT_TRUE(ui().CNTBTN->isEnabled());
    processor.unplug();
    hid().deviceChanged();
    EXPECT_FALSE(ui().CNTBTN->isEnabled());
    EXPECT_FALSE(w.state().LinkOpen);
}

TEST_F(UsbLinkTest, ReaderFindingItsDeviceGoneClosesTheLinkWithoutANotification)
{
    // No udev daemon: nothing tells of the removal but the read failing.
    FakeHidEntry& processor = plugProcessor();
    openLink();
    // The model text is set so that expectClosed can check that closing clears it.
    w.ui().StModel->setText("Vela8");
    processor.unplug();
    ASSERT_TRUE(processEventsUntil([&] { return !w.state().LinkOpen; }));
    expectClosed();
    EXPECT_FALSE(processor.claimed);
    EXPECT_FALSE(ui().CNTBTN->isEnabled());  // the processor has gone
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(UsbLinkTest, LateReportOfAnEarlierLinksLostDeviceLeavesTheNewLinkOpen)
{
    // The yield loop waits until the first link's reader has finished after its failed read, so
    // its loss report is queued for the main thread. The clicks then close the link and reopen it
    // on a second processor. runEventLoopFor delivers the stale report, which must leave the new
    // link open.
    FakeHidEntry& first = plugProcessor();
    openLink();
    first.unplug();
    // The reader has reported the loss, but the main thread has not yet seen it: the
    // user closes the link and opens it again on another processor meanwhile.
    while (!link().devInThread()->finished())
        std::this_thread::yield();
    ui().CNTBTN->click();
    FakeHidEntry& second = plugProcessor();
    ui().CNTBTN->click();
    ASSERT_TRUE(w.state().LinkOpen);
    ASSERT_TRUE(second.claimed);

    runEventLoopFor(50);
    EXPECT_TRUE(w.state().LinkOpen);
    EXPECT_TRUE(second.claimed);
    EXPECT_NE(link().devInThread(), nullptr);
}

TEST_F(UsbLinkTest, DownloadGoesOnThroughOtherDevicesAndEndsAsLostWithItsOwn)
{
    struct Case {
        const char* name;
        std::function<void(TestWindow&, FakeHidEntry& processor)> change;
        bool notified;  // whether a notification follows (there is none without udev)
        bool ends;
    };
    const Case cases[] = {
        {"keyboard plugged in", [](TestWindow& w, FakeHidEntry&) { w.hid().plugIn(KeyboardVendor, KeyboardProduct); },
         true, false},
        {"processor unplugged, notified", [](TestWindow&, FakeHidEntry& p) { p.unplug(); }, true, true},
        {"processor unplugged, seen by the reader", [](TestWindow&, FakeHidEntry& p) { p.unplug(); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window;
        FakeHidEntry& processor = window.hid().plugIn(DeviceVendorId, DeviceProductId);
        ASSERT_TRUE(processEventsUntil([&] { return window.hid().enumerations > 0; }));
        window.ui().CNTBTN->click();
        window.state().DownloadState = 202;

        c.change(window, processor);
        if (c.notified)
            window.hid().deviceChanged();
        // The wait is 5000 ms when the link should end and 50 ms when it should stay open; its
        // result is ignored and the checks below decide. A lost device resets DownloadState to 0
        // and shows one error.
        processEventsUntil([&] { return !window.state().LinkOpen; }, c.ends ? 5000 : 50);
        if (c.ends) {
            EXPECT_EQ(window.state().DownloadState, 0);
            EXPECT_FALSE(window.state().LinkOpen);
            EXPECT_EQ(window.dialogs.messages, (std::vector<Message>{{Message::Error, "Communication Error !!"}}));
        } else {
            EXPECT_EQ(window.state().DownloadState, 202);
            EXPECT_TRUE(window.state().LinkOpen);
            EXPECT_TRUE(window.dialogs.messages.empty());
        }
    }
}

// Runs the HID controller's device-change notification while the window handles a
// reply, as it arrives when the handling shows a message box (whose event loop runs
// the notification): e.g. the processor restarting under "Process Done!!".
class DeviceChangeDuringReply : public QObject {
public:
    // Filters the window's events so the change runs when the reply event reaches the window,
    // before the window handles it itself.
    DeviceChangeDuringReply(QObject* window, std::function<void()> change) : change_(std::move(change))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // std::exchange empties change_ before calling it, so the change runs only once, even if
        // it leads to another reply event. Returning false still delivers the event to the window.
        if (event->type() == WM_DEVICE_REPLY && change_)
            std::exchange(change_, nullptr)();
        return false;
    }

private:
    std::function<void()> change_;
};

TEST_F(UsbLinkTest, DeviceChangeWhileTheReaderHandsOverClosesTheLinkOnceTheHandOverEnds)
{
    FakeHidEntry& processor = plugProcessor();
    openLink();
    // The unplug and notification arrive during the hand-over. The reply is still handled (counter
    // 1), and the device is released only once the reader has ended.
    DeviceChangeDuringReply during(&w.form(), [&] {
        processor.unplug();
        hid().deviceChanged();
    });
    processor.feed(replyReport("S00OPMR008\r\n"));
    // The reader can end only after its hand-over has returned; the link is closed
    // at once and the device released once the reader has ended.
    ASSERT_TRUE(processEventsUntil([&] { return !processor.claimed; }));
    EXPECT_EQ(counter.count, 1);
    expectClosed();
    EXPECT_FALSE(ui().CNTBTN->isEnabled());  // the processor has gone
    EXPECT_TRUE(w.dialogs.messages.empty());
}

// ---- Closing ----

TEST_F(UsbLinkTest, ClosingServesAReplyTheReaderIsHandingOver)
{
    // The fake's queue being empty means the reader has taken the report and waits in its
    // hand-over. Closing must still deliver that reply (counter 1) before it releases the device;
    // Connect stays enabled because the processor is still plugged in.
    FakeHidEntry& processor = plugProcessor();
    openLink();
    processor.feed(replyReport("S00OPMR008\r\n"));
    // The reader has taken the report and waits in its hand-over; the event loop
    // has not run it.
    while (processor.queued() != 0)
        std::this_thread::yield();
    ui().CNTBTN->click();
    expectClosed();
    EXPECT_EQ(counter.count, 1);
    EXPECT_FALSE(processor.claimed);
    EXPECT_TRUE(ui().CNTBTN->isEnabled());
}

TEST_F(UsbLinkTest, ClosingTheWindowStopsTheReaderBeforeReleasingTheDevice)
{
    FakeHidEntry& processor = plugProcessor();
    openLink();
    processor.feed(replyReport("S00OPMR008\r\n"));
    while (processor.queued() != 0)
        std::this_thread::yield();
    // close() must have stopped the reader and released the device by the time it returns; nothing
    // waits afterwards.
    w.form().close();
    EXPECT_EQ(link().devInThread(), nullptr);
    EXPECT_FALSE(processor.claimed);
}

// ---- The lock of USB mode ----

// The helper program holding the lock as another instance.
class OtherInstance {
public:
    // Starts USB_LOCK_HOLDER with the folder and a mode, then takes its first output line,
    // trimmed, as the answer ("held", "taken", "refused" or "free"). Closing its input in the
    // destructor is what the lock test relies on to end the other instance.
    OtherInstance(const QString& folder, const char* mode)
    {
        process.start(QStringLiteral(USB_LOCK_HOLDER), {folder, QString::fromLatin1(mode)});
        process.waitForReadyRead(10000);
        answer = QString::fromLatin1(process.readLine()).trimmed();
    }
    ~OtherInstance()
    {
        process.closeWriteChannel();
        process.waitForFinished(10000);
    }
    QProcess process;
    QString answer;
};

// While the helper holds the lock, choosing USB shows the plain message, falls back to serial and
// never enumerates. Once the helper has ended, USB is taken by this window; switching to COM or
// TCP gives the lock back.
TEST(UsbModeLockWindow, SecondInstanceGetsTheMessageAndFallsBackToSerial)
{
    QTemporaryDir lockFolder;
    TestWindow::Options options;
    options.usbLockFolder = lockFolder.path();
    TestWindow w(options);
    w.ui().RBTCP->click();
    {
        OtherInstance holder(lockFolder.path(), "hold");
        ASSERT_EQ(holder.answer, "held");
        w.ui().RBUSB->click();
        EXPECT_EQ(w.dialogs.messages,
                  (std::vector<ShownMessage>{{ShownMessage::Plain, "USB mode already used by another program!! "}}));
        EXPECT_TRUE(w.ui().RBCOM->isChecked());
        EXPECT_FALSE(w.ui().PCMain->isTabVisible(1));
        EXPECT_TRUE(w.ui().CNTBTN->isEnabled());
        EXPECT_FALSE(w.ui().IpAddressBox->isEnabled());
        EXPECT_EQ(w.hid().enumerations, 0);
    }  // the other instance ends

    w.ui().RBUSB->click();
    // The size stays 1: the second USB click showed no new message.
    EXPECT_EQ(w.dialogs.messages.size(), 1u);
    EXPECT_TRUE(w.ui().RBUSB->isChecked());
    EXPECT_TRUE(w.ui().PCMain->isTabVisible(1));
    // Each temporary OtherInstance is destroyed at the end of its statement, so its helper has
    // ended before the next line runs.
    EXPECT_EQ(OtherInstance(lockFolder.path(), "probe").answer, "taken");
    EXPECT_EQ(OtherInstance(lockFolder.path(), "hold").answer, "refused");

    // Another link gives USB mode back.
    w.ui().RBCOM->click();
    EXPECT_EQ(OtherInstance(lockFolder.path(), "probe").answer, "free");
    w.ui().RBUSB->click();
    w.ui().RBTCP->click();
    EXPECT_EQ(OtherInstance(lockFolder.path(), "probe").answer, "free");
}

}  // namespace
}  // namespace korvane::test
