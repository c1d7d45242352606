// One processor over fake links and a manual clock: how connecting, failing and
// closing are reported, where receptions go, and which operations are refused
// while another one runs.

#include "core/device/Processor.h"
#include "support/core/FakeDeviceLink.h"
#include "support/core/FirmwareAnswerer.h"
#include "support/core/FirmwareImages.h"
#include "support/core/ManualClock.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane::test {
namespace {

// Makes fake links and keeps an eye on them; the processor owns them.
class FakeLinkFactory final : public LinkFactory {
public:
    // Keeps the clock by reference and gives it to every link it makes, so the clock must outlive
    // the factory.
    explicit FakeLinkFactory(Clock& clock) : clock_(clock) {}
    // Records the address and a raw pointer before handing ownership to the caller. Entries are
    // never removed, so made.size() counts every link created, failed ones included.
    std::unique_ptr<DeviceLink> createLink(const LinkAddress& address) override
    {
        auto link = std::make_unique<FakeDeviceLink>(address.kind, &clock_);
        addresses.push_back(address);
        made.push_back(link.get());
        return link;
    }
    // Precondition: at least one link has been made, that is, a connectTo has succeeded.
    FakeDeviceLink& latest() { return *made.back(); }

    std::vector<LinkAddress> addresses;
    std::vector<FakeDeviceLink*> made;  // gone once the processor has set them aside

private:
    Clock& clock_;
};

const LinkAddress TcpAddress{LinkKind::Tcp, QStringLiteral("127.0.0.1"), 7};
const LinkAddress SerialAddress{LinkKind::Serial, QStringLiteral("/dev/ttyFAKE1"), 7};

// The image is shared and const, so the test can still read its bytes, as answerDownload does,
// after handing it to startDownload.
std::shared_ptr<const FirmwareImage> image(std::size_t size)
{
    return std::make_shared<const FirmwareImage>(QStringLiteral("image.bin"), patternImage(size));
}

class ProcessorTest : public ::testing::Test {
protected:
    // Each processor signal becomes one readable entry, so tests compare whole sequences. Any
    // close reason other than Requested is logged as "gone", which is how the lost-device test
    // tells a loss from a close.
    ProcessorTest()
    {
        // Any state other than Open or Opening is logged as "state closed".
        QObject::connect(&processor, &Processor::linkStateChanged, [this](DeviceLink::State s) {
            events.push_back(s == DeviceLink::State::Open      ? "state open"
                             : s == DeviceLink::State::Opening ? "state opening"
                                                               : "state closed");
        });
        QObject::connect(&processor, &Processor::opened, [this] { events.push_back("opened"); });
        QObject::connect(&processor, &Processor::openFailed,
                         [this](const QString& m) { events.push_back("failed: " + m.toStdString()); });
        QObject::connect(&processor, &Processor::closed, [this](DeviceLink::CloseReason r) {
            events.push_back(r == DeviceLink::CloseReason::Requested ? "closed" : "gone");
        });
        QObject::connect(&processor, &Processor::busyChanged, [this](bool busy) { busyChanges.push_back(busy); });
        QObject::connect(&processor.download(), &DownloadEngine::finished,
                         [this](const DownloadResult& r) { results.push_back(r.outcome); });
    }

    // Connects, opens, and answers the model query for a four-output processor.
    FakeDeviceLink& openAndQuery(const LinkAddress& address = TcpAddress)
    {
        EXPECT_TRUE(processor.connectTo(address));
        FakeDeviceLink& link = factory.latest();
        // From here the model query runs: the open link sends S00OPMR000, the OPM reply is
        // followed by a 30 ms pause, then S00MDNR001 goes out, and the MDN reply ends the query.
        link.finishOpening();
        link.reply("S00OPM+001");
        clock.advance(30);
        link.reply("S00MDN+403");
        // This checks that the query has ended. The events and busy changes from opening are then
        // cleared, so each test's expectations hold only its own steps.
        EXPECT_EQ(processor.runner().sequence(), SequenceRunner::Sequence::None);
        events.clear();
        busyChanges.clear();
        return link;
    }
    // Answers the packets of a download (every one, or the next `count`) as a
    // processor that has received the image whole.
    void answerDownload(FakeDeviceLink& link, const FirmwareImage& image, int count = 100)
    {
        // Answers go back through the link. The code read from bytes 4 to 7 of the newest packet
        // tells the answerer which packet it is replying to, so it always answers the current one.
        FirmwareAnswerer processorSide([&](const AnswerEnvelope& e) { link.envelope(e); },
                                       [&] { return firmware::getU32(link.packets.back().data(), 4); });
        // The guard caps the rounds at count, so a download that never ends cannot loop forever.
        // Each round answers with the byte sum of the whole image, as a processor holding all of
        // it would.
        for (int guard = 0; guard < count && processor.download().isRunning(); ++guard)
            processorSide.answerAsProcessor(byteSum(image.bytes()));
    }

    // The processor keeps the factory and the clock, so both are declared before it and outlive
    // it.
    ManualClock clock;
    FakeLinkFactory factory{clock};
    // Before the processor: it reports its last close while it goes away.
    std::vector<std::string> events;
    std::vector<bool> busyChanges;
    std::vector<DownloadOutcome> results;
    Processor processor{factory, clock};
};

TEST_F(ProcessorTest, ConnectingOpensALinkToTheAddressAndRunsTheModelQuery)
{
    ASSERT_TRUE(processor.connectTo(TcpAddress));
    ASSERT_EQ(factory.made.size(), 1u);
    EXPECT_EQ(describeLink(factory.addresses[0]), "tcp 127.0.0.1:7");
    EXPECT_EQ(processor.linkState(), DeviceLink::State::Opening);
    EXPECT_TRUE(processor.isBusy());
    // A second connect during opening is refused, and no new link is made: made.size() stays 1.
    EXPECT_FALSE(processor.connectTo(SerialAddress)) << "a link is opening";
    EXPECT_EQ(factory.made.size(), 1u);

    FakeDeviceLink& link = factory.latest();
    link.finishOpening();
    EXPECT_EQ(events, (std::vector<std::string>{"state opening", "state open", "opened"}));
    // Busy rises when connecting starts and falls once the link is open, although the model query
    // has just sent its first frame.
    EXPECT_EQ(busyChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(link.frames, std::vector<std::string>{"S00OPMR000"});
    EXPECT_FALSE(processor.connectTo(TcpAddress)) << "a link is open";

    // Here the replies are OPM +000 and MDN +105. After the 30 ms pause MDNR001 goes out, and the
    // +105 answer yields Vela2 at 1280 x 720 in single-output mode.
    link.reply("S00OPM+000");
    clock.advance(30);
    link.reply("S00MDN+105");
    EXPECT_EQ(link.frames, (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
    EXPECT_EQ(processor.deviceInfo().modelName, "Vela2");
    EXPECT_EQ(processor.deviceInfo().resolutionText, "1280 x 720");
    EXPECT_TRUE(processor.parameters().singleOutputMode());
}

TEST_F(ProcessorTest, AFailedOpenIsReportedAndTheNextConnectMakesANewLink)
{
    ASSERT_TRUE(processor.connectTo(TcpAddress));
    factory.latest().failOpening(QStringLiteral("Connection refused"));
    // A failed open goes straight from opening to closed, then reports the message; no "opened"
    // appears.
    EXPECT_EQ(events, (std::vector<std::string>{"state opening", "state closed", "failed: Connection refused"}));
    EXPECT_EQ(processor.linkState(), DeviceLink::State::Closed);
    EXPECT_FALSE(processor.isBusy());
    QCoreApplication::processEvents();  // the failed link is deleted

    ASSERT_TRUE(processor.connectTo(SerialAddress));
    // The failed link is not reused: a second link is made, and its kind follows the new address.
    ASSERT_EQ(factory.made.size(), 2u);
    EXPECT_EQ(factory.latest().kind(), LinkKind::Serial);
    EXPECT_EQ(processor.address().kind, LinkKind::Serial);
}

TEST_F(ProcessorTest, ClosingDuringAReadBackEndsItAndALateReplyChangesNothing)
{
    FakeDeviceLink& link = openAndQuery();
    // The values are taken before the read-back, so the late reply can be compared against them.
    const ParameterValues before = processor.parameters().values();
    ASSERT_EQ(processor.readBack(), Processor::Start::Started);
    EXPECT_EQ(busyChanges, std::vector<bool>{true});
    // The first reply is applied at once: the XAA frame carries 0123, and parameter 0 becomes 123.
    link.reply("S00XAA0123");
    ASSERT_EQ(processor.parameters().value(0), 123);

    // Closing mid-sequence ends the read-back. Busy falls and the runner is idle.
    processor.close();
    EXPECT_EQ(events, (std::vector<std::string>{"state closed", "closed"}));
    EXPECT_EQ(busyChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(processor.runner().isBusy());
    EXPECT_EQ(clock.activeTimers(), 0) << "no pause or time-out is left running";

    // The reply to the second request comes from the link that has just closed.
    const std::size_t sent = link.frames.size();
    link.reply("S00YAA0456");
    // Advancing 5000 ms would let any surviving pause or time-out fire; parameter 1 and the frame
    // count must still be unchanged.
    clock.advance(5000);
    EXPECT_EQ(processor.parameters().value(1), before[1]);
    EXPECT_EQ(link.frames.size(), sent);
}

TEST_F(ProcessorTest, TheDeviceGoingAwayIsReportedAndEndsARunningDownload)
{
    FakeDeviceLink& link = openAndQuery(LinkAddress{LinkKind::Usb, QString(), 7});
    ASSERT_EQ(processor.startDownload(image(1000)), Processor::Start::Started);
    // A lost device ends the running download with LinkLost. The close is logged as "gone", not
    // "closed".
    link.loseDevice();
    EXPECT_EQ(results, std::vector<DownloadOutcome>{DownloadOutcome::LinkLost});
    EXPECT_EQ(events, (std::vector<std::string>{"state closed", "gone"}));
    EXPECT_FALSE(processor.isBusy());
}

TEST_F(ProcessorTest, ReceptionsGoToTheDownloadWhileOneRunsAndToTheRunnerOtherwise)
{
    ASSERT_TRUE(processor.connectTo(TcpAddress));
    FakeDeviceLink& link = factory.latest();
    link.finishOpening();
    // The link is open, but the model query still waits for its first reply.
    ASSERT_EQ(processor.runner().sequence(), SequenceRunner::Sequence::ModelQuery);
    processor.setRealTime(true);

    // The model query still waits for its first reply: the download abandons it.
    const auto firmware = image(1000);
    // Starting the download abandons the model query and sends exactly one start packet.
    ASSERT_EQ(processor.startDownload(firmware), Processor::Start::Started);
    EXPECT_EQ(processor.runner().sequence(), SequenceRunner::Sequence::None);
    EXPECT_TRUE(processor.isBusy());
    ASSERT_EQ(link.packets.size(), 1u);

    // The model query's late answer is neither the start packet's answer nor applied.
    link.reply("S00OPM+000");
    EXPECT_EQ(link.packets.size(), 1u);
    EXPECT_EQ(processor.parameters().outputMaxX(), 1920);
    // One round answers the start packet. The processor then sends its first data block, whose
    // code is StandardData.
    answerDownload(link, *firmware, 1);
    EXPECT_EQ(link.packets.size(), 2u);  // the first data block
    EXPECT_EQ(firmware::getU32(link.packets.back().data(), 4), firmware::code::StandardData);
    struct Refused {
        const char* what;
        Processor::Start start;
    };
    // Every start is refused as Busy while the download runs, a second download included.
    for (const Refused& r : {Refused{"read", processor.readBack()}, Refused{"write", processor.write()},
                             Refused{"reset", processor.reset()}, Refused{"load", processor.loadProfile()},
                             Refused{"save", processor.saveProfile()},
                             Refused{"download", processor.startDownload(firmware)}})
        EXPECT_EQ(r.start, Processor::Start::Busy) << r.what;
    processor.parameters().setValue(param::LT, 33);  // real time is on, but a download runs
    // No live command went out: frames still hold only the query's first request, while the
    // download's traffic is recorded in packets.
    EXPECT_EQ(link.frames, std::vector<std::string>{"S00OPMR000"});

    // The default of 100 rounds lets the download run to success.
    answerDownload(link, *firmware);
    EXPECT_EQ(results, std::vector<DownloadOutcome>{DownloadOutcome::Succeeded});
    EXPECT_FALSE(processor.isBusy());

    // Afterwards replies reach the runner again, and live commands go out.
    processor.parameters().setValue(param::LT, 34);
    // With real time on and no download, setting LT to 34 sends its live command at once.
    EXPECT_EQ(link.frames.back(), "S00MLT+034");
}

TEST_F(ProcessorTest, StartsAreRefusedWithoutASuitableLinkOrWhileAnotherOperationRuns)
{
    EXPECT_EQ(processor.readBack(), Processor::Start::NoLink);
    EXPECT_EQ(processor.startDownload(image(1000)), Processor::Start::NoLink);

    FakeDeviceLink& serial = openAndQuery(SerialAddress);
    EXPECT_EQ(processor.startDownload(image(1000)), Processor::Start::NoLink) << "serial carries no download";
    // A write on the serial link starts, and it then blocks read-back and save as Busy.
    ASSERT_EQ(processor.write(), Processor::Start::Started);
    EXPECT_EQ(processor.readBack(), Processor::Start::Busy);
    EXPECT_EQ(processor.saveProfile(), Processor::Start::Busy);
    processor.close();
    // Once closed and the old link deleted, starts report NoLink rather than Busy.
    QCoreApplication::processEvents();
    EXPECT_EQ(processor.readBack(), Processor::Start::NoLink);
    (void)serial;

    FakeDeviceLink& tcp = openAndQuery(TcpAddress);
    ASSERT_EQ(processor.readBack(), Processor::Start::Started);
    // While a read-back runs, a download is refused as Busy and sends no packet.
    EXPECT_EQ(processor.startDownload(image(1000)), Processor::Start::Busy);
    EXPECT_TRUE(tcp.packets.empty());
}

// canStart() is the one answer to "would this operation act now?": at every moment
// below, each operation acts exactly when canStart() said it would, an operation
// refused changes nothing, and availabilityChanged() has announced every change of
// the answers on the way there.
class Availability : public ::testing::Test {
protected:
    using Operation = Processor::Operation;

    // Each Rig owns its clock, factory and processor, so every check starts from a fresh
    // processor. The clock and factory again come first.
    struct Rig {
        ManualClock clock;
        FakeLinkFactory factory{clock};
        Processor processor{factory, clock};
        // Null until connect. sentFrame checks it, so frames are only searched once a link exists.
        FakeDeviceLink* link = nullptr;

        void connect(const LinkAddress& address = TcpAddress)
        {
            ASSERT_TRUE(processor.connectTo(address));
            link = &factory.latest();
        }
        void open(const LinkAddress& address = TcpAddress)
        {
            connect(address);
            link->finishOpening();
        }
        // The same steps as the fixture's openAndQuery, without clearing anything afterwards.
        void openAndQuery(const LinkAddress& address = TcpAddress)
        {
            open(address);
            link->reply("S00OPM+001");
            clock.advance(30);
            link->reply("S00MDN+403");
        }
        // Replies to a read-back's 22 frames, each taken after the 30 ms pause: the
        // last one starts the closing wait.
        void answerReadBack()
        {
            // Twenty-one advances for twenty-two replies: none follows the last, so the closing
            // wait is still running when the rig is handed back.
            for (int i = 0; i < 22; ++i) {
                link->reply("S00XAA0001");
                if (i < 21)
                    clock.advance(30);
            }
        }
    };

    // A named state of the processor and the steps that reach it from a fresh Rig.
    struct Moment {
        const char* name;
        std::function<void(Rig&)> reach;
    };

    // Answers in AllOperations order, so two snapshots compare position by position.
    static std::vector<bool> answers(const Processor& processor)
    {
        std::vector<bool> result;
        for (Operation operation : AllOperations)
            result.push_back(processor.canStart(operation));
        return result;
    }

    // Asks for operation and tells whether it acted.
    static bool act(Rig& rig, Operation operation)
    {
        Processor& p = rig.processor;
        const auto sentFrame = [&](const char* text) {
            return rig.link && std::ranges::find(rig.link->frames, std::string(text)) != rig.link->frames.end();
        };
        switch (operation) {
        case Operation::ReadBack: return p.readBack() == Processor::Start::Started;
        case Operation::Write: return p.write() == Processor::Start::Started;
        // WRH is first set to 30, so a reset shows by its effect: it acted only if WRH no longer
        // reads 30. With a link open, a reset that changed values must also report Started.
        case Operation::Reset: {
            p.parameters().setValue(param::WRH, 30);
            const Processor::Start start = p.reset();
            const bool changed = p.parameters().value(param::WRH) != 30;
            if (changed && p.isOpen()) {
                EXPECT_EQ(start, Processor::Start::Started) << "values changed but not written";
            }
            return changed;
        }
        case Operation::LoadProfile: {
            const bool started = p.loadProfile() == Processor::Start::Started;
            rig.clock.advance(100);  // a command kept for a live command's wait goes out
            // The profile-load frame must be on the link exactly when the start was accepted.
            EXPECT_EQ(sentFrame("S00PFL+000"), started);
            return started;
        }
        case Operation::SaveProfile: return p.saveProfile() == Processor::Start::Started;
        // Slot 4 counts only if selectSlot accepts it and the memory slots then report 4.
        case Operation::SelectSlot: return p.selectSlot(4) && p.memorySlots().slot() == 4;
        case Operation::Download: return p.startDownload(image(1000)) == Processor::Start::Started;
        }
        // Reached only for a value outside the listed operations.
        return false;
    }

    // Sets the order of answers() and of the loop over operations in the test.
    static constexpr Operation AllOperations[] = {Operation::ReadBack,    Operation::Write,       Operation::Reset,
                                                  Operation::LoadProfile, Operation::SaveProfile, Operation::SelectSlot,
                                                  Operation::Download};
};

TEST_F(Availability, EachOperationActsExactlyWhenCanStartSaysSo)
{
    // Each moment stops in one phase. "Waiting" is before a reply, "pacing" is the pause after
    // one, and the time-out moment advances 2000 ms before the replies.
    const Moment moments[] = {
        {"no link", [](Rig&) {}},
        {"no link, real time on", [](Rig& r) { r.processor.setRealTime(true); }},
        {"link opening", [](Rig& r) { r.connect(); }},
        {"model query waiting", [](Rig& r) { r.open(); }},
        {"model query pacing", [](Rig& r) {
             r.open();
             r.link->reply("S00OPM+001");
         }},
        {"idle", [](Rig& r) { r.openAndQuery(); }},
        {"serial link idle", [](Rig& r) { r.openAndQuery(SerialAddress); }},
        {"read-back waiting", [](Rig& r) {
             r.openAndQuery();
             r.processor.readBack();
         }},
        {"read-back pacing", [](Rig& r) {
             r.openAndQuery();
             r.processor.readBack();
             r.link->reply("S00XAA0001");
         }},
        {"closing wait", [](Rig& r) {
             r.openAndQuery();
             r.processor.readBack();
             r.answerReadBack();
         }},
        {"closing wait after a time-out", [](Rig& r) {
             r.openAndQuery();
             r.processor.readBack();
             r.clock.advance(2000);
             r.answerReadBack();
         }},
        {"real time idle", [](Rig& r) {
             r.openAndQuery();
             r.processor.setRealTime(true);
         }},
        {"live command's wait", [](Rig& r) {
             r.openAndQuery();
             r.processor.setRealTime(true);
             // Setting a corner value with real time on leaves a live command's wait pending.
             r.processor.parameters().setValue(param::corner(2, ParamKind::TopLeftX), 5);
         }},
        {"live command's wait, real time off again", [](Rig& r) {
             r.openAndQuery();
             r.processor.setRealTime(true);
             r.processor.parameters().setValue(param::LT, 5);
             // Real time is switched off while that wait is still pending.
             r.processor.setRealTime(false);
         }},
        {"download", [](Rig& r) {
             r.openAndQuery();
             r.processor.startDownload(image(1000));
         }},
    };
    for (const Moment& moment : moments) {
        for (Operation operation : AllOperations) {
            SCOPED_TRACE(std::string(moment.name) + ", " + QMetaEnum::fromType<Operation>().valueToKey(int(operation)));
            // Before the rig: the processor reports its last close while it goes away.
            std::vector<bool> announced;
            // A fresh rig for each moment and operation, so one operation's effects never carry
            // into the next check.
            Rig rig;
            // The first snapshot is taken before connecting, and each availabilityChanged replaces
            // it; if announced differs from the current answers, a change went unannounced.
            announced = answers(rig.processor);
            QObject::connect(&rig.processor, &Processor::availabilityChanged,
                             [&] { announced = answers(rig.processor); });
            ASSERT_NO_FATAL_FAILURE(moment.reach(rig));
            EXPECT_EQ(announced, answers(rig.processor)) << "a change was not announced";

            const bool startable = rig.processor.canStart(operation);
            // The core rule: an operation acts exactly when canStart said it would.
            EXPECT_EQ(act(rig, operation), startable);
            EXPECT_EQ(announced, answers(rig.processor)) << "a change was not announced";
            rig.clock.advance(3000);  // every pause and time-out runs out
            EXPECT_EQ(announced, answers(rig.processor)) << "a change was not announced";
        }
    }
}

TEST_F(ProcessorTest, ConnectingAndClosingEndRealTimeMode)
{
    std::vector<bool> realTime;
    QObject::connect(&processor, &Processor::realTimeChanged, [&](bool on) { realTime.push_back(on); });
    processor.setRealTime(true);
    // Connecting turns real time off in both the processor and its live side. Switching it on
    // after the open, then closing, gives the sequence on, off, on, off.
    ASSERT_TRUE(processor.connectTo(SerialAddress));
    EXPECT_FALSE(processor.realTime());
    EXPECT_FALSE(processor.live().realTime());
    factory.latest().finishOpening();
    processor.setRealTime(true);
    processor.close();
    EXPECT_FALSE(processor.realTime());
    EXPECT_EQ(realTime, (std::vector<bool>{true, false, true, false}));
}

TEST_F(ProcessorTest, TwoProcessorsOnOneThreadKeepToTheirOwnLinks)
{
    // Shares the fixture's factory and clock, so the second processor's link is the factory's
    // latest after its connect.
    Processor other{factory, clock};
    FakeDeviceLink& first = openAndQuery(TcpAddress);
    ASSERT_TRUE(other.connectTo(LinkAddress{LinkKind::Tcp, QStringLiteral("127.0.0.2"), 7}));
    FakeDeviceLink& second = factory.latest();
    second.finishOpening();

    processor.selectSlot(3);
    ASSERT_EQ(processor.readBack(), Processor::Start::Started);
    second.reply("S00OPM+000");
    // The first link's last frame is the read-back's request. The OPM reply on the second link
    // changes only the second processor (1280) and sends its MDN request on its own link; the
    // first keeps 1920.
    EXPECT_EQ(first.frames.back(), "S00XCAR000");
    EXPECT_EQ(other.parameters().outputMaxX(), 1280);
    EXPECT_EQ(processor.parameters().outputMaxX(), 1920);
    EXPECT_EQ(second.frames, (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
}

}  // namespace
}  // namespace korvane::test
