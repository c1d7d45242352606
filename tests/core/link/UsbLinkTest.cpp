// The USB link and the HID discovery with a fake HID controller: which device is
// claimed, reports that do not fit, frames as output reports, input reports into
// the link's receive buffer, and the plug and unplug decisions: only the link's
// own device going away closes it.

#include "core/link/Envelope.h"
#include "core/link/HidDiscovery.h"
#include "core/link/UsbLink.h"
#include "support/core/FakeTransports.h"
#include "support/core/LinkEvents.h"
#include "support/core/ManualClock.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvane::test {
namespace {

// The ids of a HID device that is not a processor. Plugged in first, it takes index 0 and node
// /dev/hidrawFAKE0, so the processors after it sit at index 1 and 2.
constexpr std::uint16_t KeyboardVendor = 0x046D;
constexpr std::uint16_t KeyboardProduct = 0xC31C;

// An input report carrying a reply: report id 0, then the envelope, cut to length.
std::vector<std::uint8_t> replyReport(const std::string& frameText, int length = 65)
{
    // The envelope holds 512 bytes, as the packet check below shows, so the default length of 65
    // keeps the report id and only the first 64 envelope bytes. A longer length pads with zeros.
    const Envelope envelope = commandEnvelope(makeFrame(frameText));
    std::vector<std::uint8_t> report{0};
    report.insert(report.end(), envelope.begin(), envelope.end());
    report.resize(static_cast<std::size_t>(length));
    return report;
}

// Shares one clock, one HID controller and a discovery bound to it across the helper links. The
// watchers vector keeps each LinkEvents alive after openLink returns.
class UsbLinkTest : public ::testing::Test {
protected:
    std::unique_ptr<UsbLink> makeLink(const std::string& node = {})
    {
        // An empty node asks for the first free processor. The 7 is passed as given.
        return std::make_unique<UsbLink>(LinkAddress{LinkKind::Usb, QString::fromStdString(node), 7}, discovery, clock);
    }
    // Opens a link and waits until it reports itself open.
    std::unique_ptr<UsbLink> openLink(LinkEvents*& seen, const std::string& node = {})
    {
        auto link = makeLink(node);
        // The watcher is attached before open() so the first event is not missed. It is stored in
        // the fixture so the pointer handed back through seen stays valid.
        watchers.push_back(std::make_unique<LinkEvents>(*link));
        seen = watchers.back().get();
        link->open();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The first event is either "opened" or a failure.
        EXPECT_TRUE(processEventsUntil([&] { return !seen->events.empty(); }));
        return link;
    }

    ManualClock clock;
    FakeHidController hid;
    // Declared after hid, so hid is already built when discovery binds to it. Swapping the two
    // declarations would bind discovery to an unconstructed controller.
    HidDiscovery discovery{hid};
    std::vector<std::unique_ptr<LinkEvents>> watchers;
};

TEST_F(UsbLinkTest, ClaimsTheFirstFreeProcessorOrTheNodeAskedFor)
{
    struct Case {
        const char* name;
        bool firstTaken;    // another link holds the first processor
        std::string node;   // asked for; empty: the first free processor
        std::string event;  // "opened" or the failure
        int claimed;        // index of the device claimed, -1 for none
    };
    const Case cases[] = {
        {"first free", false, "", "opened", 1},
        {"first taken: the next", true, "", "opened", 2},
        {"the node asked for", false, "/dev/hidrawFAKE2", "opened", 2},
        {"a node in use", true, "/dev/hidrawFAKE1", "failed: USB device already in use", -1},
        {"a node that is no processor", false, "/dev/hidrawFAKE0", "failed: USB device not found", -1},
        {"a node not listed", false, "/dev/hidrawFAKE9", "failed: USB device not found", -1},
    };
    // Each case gets a fresh controller: the keyboard at index 0, then processors at index 1 and
    // 2.
    for (const auto& c : cases) {
        FakeHidController devices;
        devices.plugIn(KeyboardVendor, KeyboardProduct);
        devices.plugInProcessor();
        devices.plugInProcessor();
        HidDiscovery found(devices);
        // Opened only when firstTaken. It then claims device 1, the first free processor.
        UsbLink other({LinkKind::Usb, QString(), 7}, found, clock);
        if (c.firstTaken)
            other.open();
        UsbLink link({LinkKind::Usb, QString::fromStdString(c.node), 7}, found, clock);
        LinkEvents seen(link);
        link.open();
        // ASSERT ends the whole test on a timeout, so the later cases do not run against a link
        // that never answered.
        ASSERT_TRUE(processEventsUntil([&] { return !seen.events.empty(); })) << c.name;
        EXPECT_EQ(seen.events, std::vector<std::string>{c.event}) << c.name;
        for (int i = 1; i <= 2; ++i) {
            // While the other link holds device 1, its claimed flag says nothing about this link,
            // so it is skipped. In the "first taken: the next" case, only device 2 is checked, and
            // it must be claimed.
            if (!(c.firstTaken && i == 1)) {
                EXPECT_EQ(devices.devices[i]->claimed, i == c.claimed) << c.name << " device " << i;
            }
        }
        // The address names the device claimed.
        EXPECT_EQ(link.address().target.toStdString(), c.claimed < 0 ? c.node : devices.devices[c.claimed]->info.path)
            << c.name;
    }
}

TEST_F(UsbLinkTest, DevicesWhoseReportsDoNotFitTheBuffersAreGivenBack)
{
    struct Case {
        int input, output;
        bool opens;
    };
    // Each report length may reach 2048 bytes. One byte over on either side, input or output,
    // refuses the device.
    for (const Case c : {Case{2048, 2048, true}, Case{2049, 65, false}, Case{65, 2049, false}}) {
        FakeHidController devices;
        FakeHidEntry& processor = devices.plugInProcessor(c.input, c.output);
        HidDiscovery found(devices);
        UsbLink link({LinkKind::Usb, QString(), 7}, found, clock);
        LinkEvents seen(link);
        link.open();
        ASSERT_TRUE(processEventsUntil([&] { return !seen.events.empty(); }));
        EXPECT_EQ(seen.events[0], c.opens ? "opened" : "failed: USB device reports not supported") << c.input;
        // A refused device is released again, so it does not stay claimed after the failure.
        EXPECT_EQ(processor.claimed, c.opens) << c.input << "/" << c.output;
    }
}

TEST_F(UsbLinkTest, OpeningFlushesStaleInputAndIsReportedFromTheEventLoop)
{
    FakeHidEntry& processor = hid.plugInProcessor();
    // A reply is queued before the link exists. It must not be delivered after opening.
    processor.feed(replyReport("S00OPM+009"));
    auto link = makeLink();
    LinkEvents seen(*link);
    link->open();
    // open() flushes the device exactly once, but it does not report synchronously: the link stays
    // Opening until the event loop runs.
    EXPECT_EQ(processor.flushes, 1);
    EXPECT_TRUE(seen.events.empty());
    EXPECT_EQ(link->state(), DeviceLink::State::Opening);
    ASSERT_TRUE(processEventsUntil([&] { return !seen.events.empty(); }));
    EXPECT_EQ(seen.events, std::vector<std::string>{"opened"});
    // This gives any unflushed input time to arrive. No reception shows that the stale reply was
    // dropped.
    runEventLoopFor(20);
    EXPECT_TRUE(seen.receptions.empty());
}

TEST_F(UsbLinkTest, AFrameIsOneOutputReportOfTheDevicesLength)
{
    // 513 is the report id plus the whole 512-byte envelope. 65 cuts the envelope to 64 bytes, and
    // 600 pads it with 87 zero bytes.
    for (const int length : {65, 513, 600}) {
        FakeHidController devices;
        FakeHidEntry& processor = devices.plugInProcessor(65, length);
        HidDiscovery found(devices);
        UsbLink link({LinkKind::Usb, QString(), 7}, found, clock);
        link.open();
        EXPECT_TRUE(link.sendFrame(makeFrame("S00OPMR000")).ok);
        Envelope p;
        p.fill(0x5A);
        EXPECT_TRUE(link.sendPacket(p));

        const Envelope e = commandEnvelope(makeFrame("S00OPMR000"));
        std::string frameReport = std::string(1, '\0') + std::string(e.begin(), e.end());
        std::string packetReport = std::string(1, '\0') + std::string(512, '\x5A');
        frameReport.resize(static_cast<std::size_t>(length), '\0');  // cut, or padded with zeros
        packetReport.resize(static_cast<std::size_t>(length), '\0');
        // Each send is exactly one output report, in the order sent.
        EXPECT_EQ(processor.written(), (std::vector<std::string>{frameReport, packetReport})) << length;
    }
}

TEST_F(UsbLinkTest, InputReportsKeepWhatEarlierOnesLeftBehindThem)
{
    FakeHidEntry& processor = hid.plugInProcessor();
    LinkEvents* seen = nullptr;
    auto link = openLink(seen);
    processor.feed(replyReport("S00OPM+001"));
    // The report is 15 bytes long, so it overwrites only envelope bytes 0 to 13, and its text
    // "S00MDN" lands at bytes 8 to 13.
    std::vector<std::uint8_t> shorter{0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0C, 0x10, 0, 0, 'S', '0', '0', 'M', 'D', 'N'};
    processor.feed(shorter);
    ASSERT_TRUE(processEventsUntil([&] { return seen->receptions.size() == 2; }));

    // The "+001" of the second reply is read from bytes 14 to 17, which are left over from the
    // first report. The second reply therefore decodes as "S00MDN+001".
    EXPECT_EQ(seen->replies, (std::vector<std::string>{"S00OPM+001", "S00MDN+001"}));
    const Envelope& first = seen->receptions[0].envelope;
    const Envelope& second = seen->receptions[1].envelope;
    EXPECT_EQ(first[0], 0xFF);  // the envelope starts after the report id
    EXPECT_EQ(std::vector<std::uint8_t>(second.begin() + 14, second.begin() + 64),
              std::vector<std::uint8_t>(first.begin() + 14, first.begin() + 64));
    // The 65-byte report fills envelope bytes 0 to 63 only.
    EXPECT_EQ(second[64], 0x00);  // never written by a report
    // A short report still yields an envelope.
    EXPECT_TRUE(seen->receptions[1].hasEnvelope);
}

TEST_F(UsbLinkTest, OnlyTheLinksOwnDeviceGoingAwayClosesIt)
{
    struct Case {
        const char* name;
        std::function<void(FakeHidController&, FakeHidEntry& own)> change;
        bool notify;         // a plug or unplug notification follows
        bool closes;         // the link closes as its device has gone
        // When processorLeft is false, the later notification must turn presence to false exactly
        // once.
        bool processorLeft;  // a processor is still listed afterwards
    };
    const Case cases[] = {
        {"own device unplugged", [](FakeHidController&, FakeHidEntry& own) { own.unplug(); }, true, true, false},
        {"own device unplugged, no notification", [](FakeHidController&, FakeHidEntry& own) { own.unplug(); },
         false, true, false},
        {"own node hangs up", [](FakeHidController&, FakeHidEntry& own) { own.hangUp(); }, false, true, true},
        {"a keyboard arrives",
         [](FakeHidController& c, FakeHidEntry&) { c.plugIn(KeyboardVendor, KeyboardProduct); }, true, false, true},
        {"a keyboard leaves", [](FakeHidController& c, FakeHidEntry&) { c.devices[0]->unplug(); }, true, false, true},
        {"a second processor arrives", [](FakeHidController& c, FakeHidEntry&) { c.plugInProcessor(); }, true, false,
         true},
        {"late arrival notice of its own device", [](FakeHidController&, FakeHidEntry&) {}, true, false, true},
    };
    for (const auto& c : cases) {
        FakeHidController devices;
        devices.plugIn(KeyboardVendor, KeyboardProduct);
        FakeHidEntry& own = devices.plugInProcessor();
        HidDiscovery found(devices);
        std::vector<bool> presence;
        // Presence changes are counted only from this point on. The expected lists contain only a
        // loss, never a rise to true.
        QObject::connect(&found, &HidDiscovery::processorPresenceChanged, [&](bool p) { presence.push_back(p); });
        UsbLink link({LinkKind::Usb, QString(), 7}, found, clock);
        LinkEvents seen(link);
        link.open();
        ASSERT_TRUE(processEventsUntil([&] { return !seen.events.empty(); })) << c.name;

        c.change(devices, own);
        if (c.notify)
            devices.deviceChanged();
        // A closing link must produce a second event, "gone". Otherwise the loop runs for 20 ms so
        // that any wrong close would show up.
        if (c.closes)
            ASSERT_TRUE(processEventsUntil([&] { return seen.events.size() == 2; })) << c.name;
        else
            runEventLoopFor(20);
        // A further notification (the removal's, arriving late) changes nothing.
        devices.deviceChanged();
        runEventLoopFor(20);

        const std::vector<std::string> expected =
            c.closes ? std::vector<std::string>{"opened", "gone"} : std::vector<std::string>{"opened"};
        EXPECT_EQ(seen.events, expected) << c.name;
        // A link that closes gives its device back. One that stays open keeps it.
        EXPECT_EQ(own.claimed, !c.closes) << c.name;
        EXPECT_EQ(found.processorPresent(), c.processorLeft) << c.name;
        // Only an unplugged processor leaves none listed, which fires a single false.
        const std::vector<bool> presenceChanges = c.processorLeft ? std::vector<bool>{} : std::vector<bool>{false};
        EXPECT_EQ(presence, presenceChanges) << c.name;
    }
}

TEST(HidDiscovery, APresentProcessorIsOfferedWhateverElseIsListed)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> devices;
        std::vector<std::string> processorNodes;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"a keyboard", {{KeyboardVendor, KeyboardProduct}}, {}},
        {"the vendor's other product", {{DeviceVendorId, 0xF001}}, {}},
        {"keyboard and processor", {{KeyboardVendor, KeyboardProduct}, {DeviceVendorId, DeviceProductId}},
         {"/dev/hidrawFAKE1"}},
        {"two processors", {{DeviceVendorId, DeviceProductId}, {DeviceVendorId, DeviceProductId}},
         {"/dev/hidrawFAKE0", "/dev/hidrawFAKE1"}},
    };
    for (const auto& c : cases) {
        FakeHidController devices;
        HidDiscovery found(devices);
        std::vector<bool> presence;
        int changes = 0;
        QObject::connect(&found, &HidDiscovery::processorPresenceChanged, [&](bool p) { presence.push_back(p); });
        QObject::connect(&found, &HidDiscovery::devicesChanged, [&] { ++changes; });
        for (const auto& [vendor, product] : c.devices)
            devices.plugIn(vendor, product);
        // Discovery rescans only on deviceChanged, so plugging devices in alone changes nothing.
        EXPECT_FALSE(found.processorPresent()) << c.name << ": before the notification";
        devices.deviceChanged();
        // Nodes are listed in plug order. With the keyboard first, the processor is node FAKE1. A
        // device with the vendor id but another product id does not count.
        EXPECT_EQ(found.processorNodes(), c.processorNodes) << c.name;
        EXPECT_EQ(found.processorPresent(), !c.processorNodes.empty()) << c.name;
        // One notification gives one devicesChanged, whatever is listed.
        EXPECT_EQ(changes, 1) << c.name;
        // Presence fires true only when at least one processor is found. Finding none emits
        // nothing, since presence was already false.
        const std::vector<bool> expected = c.processorNodes.empty() ? std::vector<bool>{} : std::vector<bool>{true};
        EXPECT_EQ(presence, expected) << c.name;
    }
}

// Messages name the processor by its ids as people write them.
TEST(HidDiscovery, NamesTheProcessorByItsIdsInFourHexDigitsEach)
{
    EXPECT_EQ(processorUsbIdText(), "0416:F002");
}

}  // namespace
}  // namespace korvane::test
