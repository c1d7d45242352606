// The serial link with a fake port and a manual clock: the 100 ms settle and purge
// before it counts as open, open failures with the port's message, replies of at
// least 12 bytes, write errors reported to the sender, writes that never wait (what
// the port cannot take waits in the link; a frame not begun within 2 s is dropped
// and told), and the device going away.

#include "core/link/SerialLink.h"
#include "support/core/FakeTransports.h"
#include "support/core/LinkEvents.h"
#include "support/core/ManualClock.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

class SerialLinkTest : public ::testing::Test {
protected:
    SerialLinkTest()
    {
        auto fake = std::make_unique<FakeSerialPort>();
        fake->writeWhileClosed = false;
        port = fake.get();
        link = std::make_unique<SerialLink>(LinkAddress{LinkKind::Serial, QStringLiteral("/dev/ttyFAKE1"), 7},
                                            std::move(fake), clock);
        events = std::make_unique<LinkEvents>(*link);
    }
    void openLink()
    {
        link->open();
        clock.advance(SerialLink::SettleMs);
        ASSERT_TRUE(link->isOpen());
    }

    ManualClock clock;
    FakeSerialPort* port = nullptr;
    std::unique_ptr<SerialLink> link;
    std::unique_ptr<LinkEvents> events;
};

TEST_F(SerialLinkTest, OpensAfterTheSettleWaitAndDiscardsWhatCameBefore)
{
    link->open();
    EXPECT_EQ(port->openedName, "/dev/ttyFAKE1");
    EXPECT_EQ(link->state(), DeviceLink::State::Opening);
    EXPECT_EQ(clock.starts, std::vector<int>{100});
    port->receive("S00OPM+001\r\nS00");  // before the purge: not a reply

    clock.advance(99);
    EXPECT_TRUE(events->events.empty());
    clock.advance(1);
    EXPECT_EQ(port->purges, 1);
    EXPECT_TRUE(port->incoming.empty());
    EXPECT_EQ(events->events, std::vector<std::string>{"opened"});
    EXPECT_TRUE(events->receptions.empty());
}

TEST_F(SerialLinkTest, OpenFailureIsReportedFromTheEventLoopWithThePortsMessage)
{
    port->openError = "Unable to open com port (Error: 2)";
    link->open();
    EXPECT_TRUE(events->events.empty());
    ASSERT_TRUE(processEventsUntil([&] { return !events->events.empty(); }));
    EXPECT_EQ(events->events, std::vector<std::string>{"failed: Unable to open com port (Error: 2)"});
    EXPECT_EQ(link->state(), DeviceLink::State::Closed);
    EXPECT_TRUE(clock.starts.empty());
}

TEST_F(SerialLinkTest, CloseBeforeAFailureIsReportedReportsTheCloseInstead)
{
    port->openError = "Unable to open com port (Error: 13)";
    link->open();
    link->close();
    runEventLoopFor(20);
    EXPECT_EQ(events->events, std::vector<std::string>{"closed"});
}

TEST_F(SerialLinkTest, AReplyIsTheFirstTwelveOfTheBytesWaitingOnceTwelveHaveCome)
{
    struct Case {
        const char* name;
        std::vector<std::string> arrivals;
        std::vector<std::string> replies;
        int leftWaiting;
    };
    const std::string long600 = "S00OPM+002\r\n" + std::string(588, 'x');
    const Case cases[] = {
        {"eleven bytes wait", {"S00OPM+001\r"}, {}, 11},
        {"the twelfth completes it", {"S00OPM+001\r", "\n"}, {"S00OPM+001"}, 0},
        {"two replies at once give one", {"S00OPM+001\r\nS00MDN+403\r\n"}, {"S00OPM+001"}, 0},
        {"at most 512 are read", {long600}, {"S00OPM+002"}, 88},
    };
    for (const auto& c : cases) {
        auto fake = std::make_unique<FakeSerialPort>();
        FakeSerialPort& p = *fake;
        SerialLink serial({LinkKind::Serial, QStringLiteral("/dev/ttyFAKE0"), 7}, std::move(fake), clock);
        LinkEvents seen(serial);
        serial.open();
        clock.advance(SerialLink::SettleMs);
        for (const auto& bytes : c.arrivals)
            p.receive(bytes);
        EXPECT_EQ(seen.replies, c.replies) << c.name;
        EXPECT_EQ(p.waitingCount(), c.leftWaiting) << c.name;
        for (const auto& r : seen.receptions)
            EXPECT_FALSE(r.hasEnvelope) << c.name;
    }
}

TEST_F(SerialLinkTest, SendsTheTwelveBytesAndReportsWriteErrors)
{
    openLink();
    EXPECT_TRUE(link->sendFrame(makeFrame("S00OPMR000")).ok);
    EXPECT_EQ(port->written, std::vector<std::string>{"S00OPMR000\r\n"});

    port->writeError = "WriteFile function failed (Error: 5)";
    const auto failed = link->sendFrame(makeFrame("S00MDNR001"));
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "WriteFile function failed (Error: 5)");

    port->writeError.clear();
    link->close();
    const auto closed = link->sendFrame(makeFrame("S00MDNR001"));
    EXPECT_FALSE(closed.ok);
    EXPECT_EQ(closed.error, "Port Not Open");
    EXPECT_FALSE(link->offersDownload());
}

// Writes never wait: what the port cannot take waits in the link and follows, in
// order, as the port makes room. Purging the input leaves it alone.
TEST_F(SerialLinkTest, WhatThePortCannotTakeWaitsInTheLinkAndFollowsInOrder)
{
    openLink();
    port->room = 5;
    EXPECT_TRUE(link->sendFrame(makeFrame("S00AAA0001")).ok);
    EXPECT_TRUE(link->sendFrame(makeFrame("S00AAA0002")).ok);
    EXPECT_EQ(port->written, std::vector<std::string>{"S00AA"});
    EXPECT_EQ(link->queuedBytes(), 7 + 12);
    EXPECT_TRUE(port->watching);

    link->discardInput();
    EXPECT_EQ(port->inputPurges, 1);
    EXPECT_EQ(port->purges, 1) << "only the open purges what goes out";
    EXPECT_EQ(link->queuedBytes(), 7 + 12);

    port->makeRoom(10);
    port->makeRoom(100);
    std::string out;
    for (const auto& bytes : port->written)
        out += bytes;
    EXPECT_EQ(out, "S00AAA0001\r\nS00AAA0002\r\n");
    EXPECT_EQ(link->queuedBytes(), 0);
    EXPECT_FALSE(port->watching);
    EXPECT_EQ(clock.activeTimers(), 0);
    EXPECT_EQ(events->events, std::vector<std::string>{"opened"});
}

// A frame the port has not begun to take within 2 s is dropped with the frames
// behind it, told once as a failed send; one it has begun is still finished. The
// link stays open, and frames sent later go out.
TEST_F(SerialLinkTest, AFrameNotBegunWithinTwoSecondsIsDroppedWithThoseBehindItAndToldOnce)
{
    struct Case {
        const char* name;
        int room;          // what the port takes at first
        std::string rest;  // what goes out once it takes again
    };
    const Case cases[] = {
        {"nothing taken", 0, "S00CCC0003\r\n"},
        {"the first frame begun", 4, "AA0001\r\nS00CCC0003\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_unique<FakeSerialPort>();
        FakeSerialPort& p = *fake;
        SerialLink serial({LinkKind::Serial, QStringLiteral("/dev/ttyFAKE0"), 7}, std::move(fake), clock);
        LinkEvents seen(serial);
        serial.open();
        clock.advance(SerialLink::SettleMs);
        p.room = c.room;
        const std::string taken = std::string("S00AAA0001").substr(0, static_cast<std::size_t>(c.room));

        EXPECT_TRUE(serial.sendFrame(makeFrame("S00AAA0001")).ok);
        clock.advance(1000);
        EXPECT_TRUE(serial.sendFrame(makeFrame("S00BBB0002")).ok);
        clock.advance(c.room > 0 ? 1000 : 999);
        EXPECT_EQ(seen.events, std::vector<std::string>{"opened"});
        clock.advance(c.room > 0 ? 1000 : 1);
        EXPECT_EQ(seen.events,
                  (std::vector<std::string>{"opened", "send failed: WriteFile function failed (Error: 110)"}));
        EXPECT_EQ(serial.queuedBytes(), c.room > 0 ? 12 - c.room : 0);
        EXPECT_TRUE(serial.isOpen());

        EXPECT_TRUE(serial.sendFrame(makeFrame("S00CCC0003")).ok);
        p.makeRoom(100);
        std::string out;
        for (const auto& bytes : p.written)
            out += bytes;
        EXPECT_EQ(out, taken + c.rest);
        clock.advance(5000);
        EXPECT_EQ(seen.events.size(), 2u);
        EXPECT_EQ(clock.activeTimers(), 0);
    }
}

// A write the port refuses while frames wait drops them and is told with the port's
// message; the link stays open.
TEST_F(SerialLinkTest, AWriteRefusedWhileFramesWaitDropsThemAndIsToldWithThePortsMessage)
{
    openLink();
    port->room = 0;
    EXPECT_TRUE(link->sendFrame(makeFrame("S00AAA0001")).ok);
    EXPECT_TRUE(link->sendFrame(makeFrame("S00AAA0002")).ok);
    port->writeError = "WriteFile function failed (Error: 5)";
    port->makeRoom(100);
    EXPECT_EQ(events->events,
              (std::vector<std::string>{"opened", "send failed: WriteFile function failed (Error: 5)"}));
    EXPECT_EQ(link->queuedBytes(), 0);
    EXPECT_TRUE(port->written.empty());
    EXPECT_TRUE(link->isOpen());
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(SerialLinkTest, CloseWhileSettlingEndsTheOpenAndIsReportedOnce)
{
    link->open();
    link->close();
    link->close();
    clock.advance(SerialLink::SettleMs);
    EXPECT_EQ(events->events, std::vector<std::string>{"closed"});
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(port->purges, 0);
}

TEST_F(SerialLinkTest, TheDeviceGoingAwayClosesTheLinkOnceAndGivesThePortUp)
{
    struct Case {
        const char* name;
        bool settled;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"open", true, {"opened", "gone"}},
        {"still settling", false, {"gone"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_unique<FakeSerialPort>();
        FakeSerialPort& p = *fake;
        SerialLink serial({LinkKind::Serial, QStringLiteral("/dev/ttyUSB0"), 7}, std::move(fake), clock);
        LinkEvents seen(serial);
        serial.open();
        if (c.settled)
            clock.advance(SerialLink::SettleMs);

        p.pull();
        EXPECT_EQ(serial.state(), DeviceLink::State::Closed);
        EXPECT_FALSE(p.isOpen()) << "the port is given up, so the adapter can be opened again";
        // The settle wait does not open it after all, and a close on request after
        // the removal reports nothing more.
        clock.advance(SerialLink::SettleMs);
        serial.close();
        EXPECT_EQ(seen.events, c.events);
        EXPECT_EQ(p.purges, c.settled ? 1 : 0);
    }
}

}  // namespace
}  // namespace korvane::test
