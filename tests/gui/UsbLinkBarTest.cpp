// The link bar over USB with a fake HID controller: offering Connect while a
// processor is there, claiming it, replies through the reader, devices coming and
// going, closing from inside a reception, and the lock that keeps USB mode to one
// running instance.

#include "WindowTestSupport.h"
#include "support/core/FirmwareImages.h"

#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace korvane::test {
namespace {

using Message = ShownMessage;
constexpr std::uint16_t KeyboardVendor = 0x046D;
constexpr std::uint16_t KeyboardProduct = 0xC31C;
constexpr std::uint16_t MouseVendor = 0x093A;
constexpr std::uint16_t MouseProduct = 0x2510;

// An input report carrying a reply frame: report id 0, then the envelope, cut to
// the 65 bytes of the processor's reports.
std::vector<std::uint8_t> replyReport(const std::string& frame)
{
    const std::string bytes = std::string(1, '\0') + envelopeWith(frame);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 65);
}

// The frame inside a written output report.
std::string frameIn(const std::string& report)
{
    return report.substr(9, 10);
}

bool firmwarePageShown(TestWindow& w)
{
    return w.ui().pages->isTabVisible(w.ui().pages->indexOf(w.ui().firmwarePage));
}

class UsbLinkBar : public ::testing::Test {
protected:
    Ui::MainWindow& ui() { return w.ui(); }
    FakeHidController& hid() { return w.fakes.hid; }
    int textIndex() { return ui().connectButton->property("textIndex").toInt(); }

    // Lets the window's first look at the devices run, as once it shows.
    void startUp() { QCoreApplication::processEvents(); }
    void openLink() { test::openUsbLink(w); }
    bool waitForWrites(FakeHidEntry& device, std::size_t count)
    {
        return processEventsUntil([&] { return device.written().size() >= count; });
    }
    void expectClosedBar()
    {
        EXPECT_FALSE(w.processor().isOpen());
        EXPECT_EQ(textIndex(), 12);
        EXPECT_EQ(ui().connectButton->text(), "Connect");
        EXPECT_TRUE(ui().tcpRadio->isEnabled());
        EXPECT_TRUE(ui().serialRadio->isEnabled());
        EXPECT_FALSE(ui().startButton->isEnabled());
        EXPECT_TRUE(ui().modelLabel->text().isEmpty());
    }

    TestWindow w;
};

// ---- Finding the processor ----

TEST_F(UsbLinkBar, TheFirstLookOffersConnectOnlyWhenAProcessorIsPresent)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> devices;
        bool offered;
    };
    const Case cases[] = {
        {"nothing", {}, false},
        {"a keyboard", {{KeyboardVendor, KeyboardProduct}}, false},
        {"vendor's other product", {{DeviceVendorId, 0xF001}}, false},
        {"keyboard and processor", {{KeyboardVendor, KeyboardProduct}, {DeviceVendorId, DeviceProductId}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window;
        for (const auto& [vendor, product] : c.devices)
            window.fakes.hid.plugIn(vendor, product);
        EXPECT_FALSE(window.ui().connectButton->isEnabled()) << "not offered before anything was looked for";
        QCoreApplication::processEvents();
        EXPECT_EQ(window.ui().connectButton->isEnabled(), c.offered);
        // Selecting USB at start-up did not run its click: the page stays, the address box too.
        EXPECT_TRUE(firmwarePageShown(window));
        EXPECT_TRUE(window.ui().addressBox->isEnabled());
    }
}

TEST_F(UsbLinkBar, NotificationsWithAnotherLinkSelectedChangeNothing)
{
    ui().tcpRadio->click();
    startUp();
    hid().plugInProcessor().unplug();
    hid().deviceChanged();
    EXPECT_TRUE(ui().connectButton->isEnabled());
}

TEST_F(UsbLinkBar, WithNoLinkOpenEachChangeRefreshesWhetherConnectIsOffered)
{
    startUp();
    EXPECT_FALSE(ui().connectButton->isEnabled());
    FakeHidEntry& processor = hid().plugInProcessor();
    hid().deviceChanged();
    EXPECT_TRUE(ui().connectButton->isEnabled());
    hid().plugIn(KeyboardVendor, KeyboardProduct);
    hid().deviceChanged();
    EXPECT_TRUE(ui().connectButton->isEnabled());
    processor.unplug();
    hid().deviceChanged();
    EXPECT_FALSE(ui().connectButton->isEnabled());
    EXPECT_FALSE(w.processor().isOpen());
}

// ---- Opening ----

TEST_F(UsbLinkBar, OpeningClaimsTheFirstUnclaimedProcessorFlushesItAndQueriesIt)
{
    hid().plugIn(KeyboardVendor, KeyboardProduct);
    FakeHidEntry& first = hid().plugInProcessor();
    FakeHidEntry& second = hid().plugInProcessor();
    const auto elsewhere = hid().claim(DeviceVendorId, DeviceProductId);  // takes the first
    second.feed(replyReport("S00OPM+008\r\n"));                            // stale input

    openLink();
    EXPECT_TRUE(first.written().empty());
    EXPECT_TRUE(second.claimed);
    EXPECT_EQ(second.flushes, 1);
    EXPECT_EQ(second.queued(), 0u);
    ASSERT_EQ(second.written().size(), 1u);
    EXPECT_EQ(frameIn(second.written()[0]), "S00OPMR000");
    EXPECT_EQ(textIndex(), 13);
    EXPECT_FALSE(ui().tcpRadio->isEnabled());
    EXPECT_FALSE(ui().serialRadio->isEnabled());
    EXPECT_TRUE(w.processor().canStart(Processor::Operation::Download));  // Start also needs an image

    second.feed(replyReport("S00OPM+008\r\n"));
    ASSERT_TRUE(waitForWrites(second, 2));
    EXPECT_EQ(frameIn(second.written()[1]), "S00MDNR001");
    w.clock.advance(30);
    second.feed(replyReport("S00MDN+403\r\n"));
    ASSERT_TRUE(processEventsUntil([&] { return !ui().modelLabel->text().isEmpty(); }));
    EXPECT_EQ(ui().modelLabel->text(), "Vela8");
    EXPECT_EQ(ui().resolutionLabel->text(), "1920 x 1080");
}

TEST_F(UsbLinkBar, AFailedClaimLeavesTheLinkClosed)
{
    struct Case {
        const char* name;
        int inputLength, outputLength;
        bool unplugFirst;
        QString message;
    };
    const Case cases[] = {
        {"gone before the claim", 65, 65, true, "USB device not found."},
        {"input reports too long", 2049, 65, false, "USB device reports not supported."},
        {"output reports too long", 65, 4096, false, "USB device reports not supported."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window;
        FakeHidEntry& processor = window.fakes.hid.plugInProcessor(c.inputLength, c.outputLength);
        QCoreApplication::processEvents();
        if (c.unplugFirst)
            processor.unplug();  // no notification yet
        window.ui().connectButton->click();
        ASSERT_TRUE(processEventsUntil([&] { return !window.dialogs.messages.empty(); }));
        EXPECT_EQ(window.dialogs.messages, (std::vector<Message>{{Message::DefaultError, c.message}}));
        EXPECT_FALSE(window.processor().isOpen());
        EXPECT_EQ(window.ui().connectButton->property("textIndex").toInt(), 12);
        EXPECT_FALSE(processor.claimed);
        EXPECT_TRUE(processor.written().empty());
    }
}

// ---- Devices coming and going ----

// A keyboard, the processor (claimed by the link) and a spare processor plugged in
// after the link opened; each case changes the set, then the notification comes.
TEST_F(UsbLinkBar, OnlyTheRemovalOfItsOwnDeviceClosesTheOpenLink)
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
    const Case cases[] = {
        {"late notification of its own arrival", [](TestWindow&, Devices&) {}, false},
        {"mouse plugged in", [](TestWindow& w, Devices&) { w.fakes.hid.plugIn(MouseVendor, MouseProduct); }, false},
        {"keyboard unplugged", [](TestWindow&, Devices& d) { d.keyboard.unplug(); }, false},
        {"spare processor unplugged", [](TestWindow&, Devices& d) { d.spare.unplug(); }, false},
        {"its own processor unplugged", [](TestWindow&, Devices& d) { d.processor.unplug(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window;
        FakeHidEntry& keyboard = window.fakes.hid.plugIn(KeyboardVendor, KeyboardProduct);
        FakeHidEntry& processor = window.fakes.hid.plugInProcessor();
        ASSERT_NO_FATAL_FAILURE(openUsbLink(window));
        ASSERT_TRUE(processor.claimed);
        Devices devices{keyboard, processor, window.fakes.hid.plugInProcessor()};

        c.change(window, devices);
        window.fakes.hid.deviceChanged();
        if (c.closes) {
            EXPECT_FALSE(window.processor().isOpen());
            EXPECT_EQ(window.ui().connectButton->property("textIndex").toInt(), 12);
            EXPECT_TRUE(window.ui().serialRadio->isEnabled());
            EXPECT_TRUE(window.ui().tcpRadio->isEnabled());
            EXPECT_FALSE(window.ui().startButton->isEnabled());
            EXPECT_FALSE(processor.claimed);
            EXPECT_TRUE(window.ui().connectButton->isEnabled());  // the spare processor is there
            EXPECT_TRUE(window.dialogs.messages.empty());
            continue;
        }
        // Still open, on the same device, and it still carries the model query.
        EXPECT_TRUE(window.processor().isOpen());
        EXPECT_EQ(window.ui().connectButton->property("textIndex").toInt(), 13);
        EXPECT_TRUE(window.ui().connectButton->isEnabled());
        EXPECT_TRUE(window.processor().canStart(Processor::Operation::Download));  // Start also needs an image
        EXPECT_TRUE(processor.claimed);
        EXPECT_FALSE(devices.spare.claimed);
        processor.feed(replyReport("S00OPM+008\r\n"));
        ASSERT_TRUE(processEventsUntil([&] { return processor.written().size() == 2; }));
        EXPECT_EQ(frameIn(processor.written()[1]), "S00MDNR001");
        EXPECT_TRUE(window.dialogs.messages.empty());
    }
}

TEST_F(UsbLinkBar, TheReaderFindingItsDeviceGoneClosesTheLinkWithoutANotification)
{
    // No udev daemon: nothing tells of the removal but the read failing.
    FakeHidEntry& processor = hid().plugInProcessor();
    openLink();
    processor.unplug();
    ASSERT_TRUE(processEventsUntil([&] { return !w.processor().isOpen(); }));
    expectClosedBar();
    EXPECT_FALSE(processor.claimed);
    // Looked again: the processor has gone.
    EXPECT_TRUE(processEventsUntil([&] { return !ui().connectButton->isEnabled(); }));
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(UsbLinkBar, ALateReportOfAnEarlierLinksLostDeviceLeavesTheNewLinkOpen)
{
    FakeHidEntry& first = hid().plugInProcessor();
    openLink();
    first.unplug();
    // The reader may have found the device gone and posted it; the window has not
    // seen that yet when the user closes the link and opens it on another processor.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ui().connectButton->click();
    FakeHidEntry& second = hid().plugInProcessor();
    ui().connectButton->click();
    ASSERT_TRUE(processEventsUntil([&] { return w.processor().isOpen(); }));
    ASSERT_TRUE(second.claimed);

    runEventLoopFor(50);
    EXPECT_TRUE(w.processor().isOpen());
    EXPECT_TRUE(second.claimed);
}

TEST_F(UsbLinkBar, ADownloadGoesOnThroughOtherDevicesAndEndsAsLostWithItsOwn)
{
    struct Case {
        const char* name;
        std::function<void(TestWindow&, FakeHidEntry& processor)> change;
        bool notified;  // whether a notification follows (there is none without udev)
        bool ends;
    };
    const Case cases[] = {
        {"keyboard plugged in",
         [](TestWindow& w, FakeHidEntry&) { w.fakes.hid.plugIn(KeyboardVendor, KeyboardProduct); }, true, false},
        {"processor unplugged, notified", [](TestWindow&, FakeHidEntry& p) { p.unplug(); }, true, true},
        {"processor unplugged, seen by the reader", [](TestWindow&, FakeHidEntry& p) { p.unplug(); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window;
        FakeHidEntry& processor = window.fakes.hid.plugInProcessor();
        ASSERT_NO_FATAL_FAILURE(openUsbLink(window));
        auto image = std::make_shared<const FirmwareImage>(QStringLiteral("main.bin"), patternImage(1000));
        ASSERT_EQ(window.processor().startDownload(image), Processor::Start::Started);

        c.change(window, processor);
        if (c.notified)
            window.fakes.hid.deviceChanged();
        processEventsUntil([&] { return !window.processor().isOpen(); }, c.ends ? 5000 : 50);
        if (c.ends) {
            EXPECT_FALSE(window.processor().download().isRunning());
            EXPECT_FALSE(window.processor().isOpen());
            EXPECT_EQ(window.dialogs.messages, (std::vector<Message>{{Message::Error, "Communication Error !!"}}));
            EXPECT_EQ(window.ui().startButton->text(), "Start");
        } else {
            EXPECT_TRUE(window.processor().download().isRunning());
            EXPECT_TRUE(window.processor().isOpen());
            EXPECT_TRUE(window.dialogs.messages.empty());
        }
    }
}

// The processor going away while its reply is handled (a message box the handling
// shows runs the plug notification): the link closes from inside its own
// reception, and nothing of it is used afterwards.
TEST_F(UsbLinkBar, TheDeviceGoingWhileItsReplyIsHandledClosesTheLink)
{
    FakeHidEntry& processor = hid().plugInProcessor();
    openLink();
    bool changed = false;
    QObject::connect(&w.processor().link(), &DeviceLink::received, &w.window(), [&] {
        if (std::exchange(changed, true))
            return;
        processor.unplug();
        hid().deviceChanged();
        runEventLoopFor(20);  // as a message box's event loop would, with the reception still under way
    });
    processor.feed(replyReport("S00OPM+008\r\n"));
    ASSERT_TRUE(processEventsUntil([&] { return !processor.claimed; }));
    expectClosedBar();
    EXPECT_FALSE(ui().connectButton->isEnabled());  // the processor has gone
    runEventLoopFor(20);
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(UsbLinkBar, ClosingWhileTheReaderHoldsAReplyAppliesNothingAfterwards)
{
    FakeHidEntry& processor = hid().plugInProcessor();
    openLink();
    processor.feed(replyReport("S00OPM+008\r\n"));
    // The reader has taken the report and posted it; the event loop has not run it.
    while (processor.queued() != 0)
        std::this_thread::yield();
    ui().connectButton->click();
    expectClosedBar();
    EXPECT_FALSE(processor.claimed);
    runEventLoopFor(20);
    EXPECT_EQ(processor.written().size(), 1u) << "the model query did not go on";
    EXPECT_TRUE(ui().connectButton->isEnabled());
}

TEST_F(UsbLinkBar, ClosingTheWindowReleasesTheDevice)
{
    FakeHidEntry& processor = hid().plugInProcessor();
    openLink();
    processor.feed(replyReport("S00OPM+008\r\n"));
    w.window().close();
    EXPECT_FALSE(processor.claimed);
    EXPECT_FALSE(w.processor().isOpen());
}

// ---- The lock of USB mode ----

// The helper program holding the lock as another instance.
class OtherInstance {
public:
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

TEST(UsbModeLockWindow, SecondInstanceGetsTheMessageAndFallsBackToSerial)
{
    QTemporaryDir lockFolder;
    TestWindow::Options options;
    options.usbLockFolder = lockFolder.path();
    TestWindow w(options);
    w.ui().tcpRadio->click();
    {
        OtherInstance holder(lockFolder.path(), "hold");
        ASSERT_EQ(holder.answer, "held");
        const int looks = w.fakes.hid.enumerations;
        w.ui().usbRadio->click();
        EXPECT_EQ(w.dialogs.messages,
                  (std::vector<ShownMessage>{{ShownMessage::Plain, "USB mode already used by another program!! "}}));
        EXPECT_TRUE(w.ui().serialRadio->isChecked());
        EXPECT_FALSE(firmwarePageShown(w));
        EXPECT_TRUE(w.ui().connectButton->isEnabled());
        EXPECT_FALSE(w.ui().addressBox->isEnabled());
        EXPECT_EQ(w.fakes.hid.enumerations, looks) << "refused USB looks for no device";
    }  // the other instance ends

    w.ui().usbRadio->click();
    EXPECT_EQ(w.dialogs.messages.size(), 1u);
    EXPECT_TRUE(w.ui().usbRadio->isChecked());
    EXPECT_TRUE(firmwarePageShown(w));
    EXPECT_EQ(OtherInstance(lockFolder.path(), "probe").answer, "taken");
    EXPECT_EQ(OtherInstance(lockFolder.path(), "hold").answer, "refused");

    // Another link gives USB mode back.
    w.ui().serialRadio->click();
    EXPECT_EQ(OtherInstance(lockFolder.path(), "probe").answer, "free");
    w.ui().usbRadio->click();
    w.ui().tcpRadio->click();
    EXPECT_EQ(OtherInstance(lockFolder.path(), "probe").answer, "free");
}

}  // namespace
}  // namespace korvane::test
