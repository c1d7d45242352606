// The TCP link with a fake socket and a manual clock: connect outcomes and the
// 3000 ms bound, envelopes on the wire, receives into the link's buffer when the
// socket says it is readable, sends that never block (queued while the socket is
// full, dropped when not begun within 2000 ms, a begun envelope always finished),
// and a peer that closes the connection.

#include "core/link/Envelope.h"
#include "core/link/TcpLink.h"
#include "support/core/FakeTransports.h"
#include "support/core/LinkEvents.h"
#include "support/core/ManualClock.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

using ConnectState = TcpSocket::ConnectState;

std::string envelopeBytes(const Envelope& envelope)
{
    return std::string(reinterpret_cast<const char*>(envelope.data()), envelope.size());
}

std::string frameEnvelope(const std::string& frameText)
{
    return envelopeBytes(commandEnvelope(makeFrame(frameText)));
}

Envelope packet(std::uint8_t fill)
{
    Envelope p;
    p.fill(fill);
    return p;
}

class TcpLinkTest : public ::testing::Test {
protected:
    TcpLinkTest() : link({LinkKind::Tcp, QStringLiteral("127.0.0.1"), 7}, transports, clock), events(link) {}

    FakeTcpSocket& socket() { return *transports.tcp; }
    void openLink()
    {
        link.open();
        socket().finishConnect();
        ASSERT_EQ(events.events, std::vector<std::string>{"opened"});
    }

    ManualClock clock;
    FakeTransports transports;
    TcpLink link;
    LinkEvents events;
};

TEST_F(TcpLinkTest, ConnectOutcomes)
{
    struct Case {
        const char* name;
        LinkResult<ConnectState> start;
        const char* pendingEnd;  // how a pending connect ends: nullptr = never (time-out)
        std::string event;
    };
    const Case cases[] = {
        {"connected at once", ConnectState::Connected, nullptr, "opened"},
        {"connected after a while", ConnectState::Pending, "", "opened"},
        {"refused at once", LinkFailure{"Connection refused"}, nullptr, "failed: Connection refused"},
        {"refused after a while", ConnectState::Pending, "Connection refused", "failed: Connection refused"},
        {"not an address", LinkFailure{"Not an IPv4 address: 1.2.3"}, nullptr, "failed: Not an IPv4 address: 1.2.3"},
        {"no answer", ConnectState::Pending, nullptr, "failed: No answer within 3000 ms"},
    };
    for (const auto& c : cases) {
        ManualClock time;
        FakeTransports made;
        made.nextConnect = c.start;
        TcpLink tcp({LinkKind::Tcp, QStringLiteral("127.0.0.1"), 7007}, made, time);
        LinkEvents seen(tcp);
        tcp.open();
        EXPECT_TRUE(seen.events.empty()) << c.name << ": reported from within open()";
        EXPECT_EQ(made.connects, std::vector<std::string>{"127.0.0.1:7007"}) << c.name;
        if (c.start && *c.start == ConnectState::Pending) {
            EXPECT_EQ(time.starts, std::vector<int>{3000}) << c.name;
            if (c.pendingEnd) {
                time.advance(2999);
                made.tcp->finishConnect(c.pendingEnd);
            } else {
                time.advance(2999);
                EXPECT_TRUE(seen.events.empty()) << c.name;
                time.advance(1);
            }
        } else {
            ASSERT_TRUE(processEventsUntil([&] { return !seen.events.empty(); })) << c.name;
        }
        EXPECT_EQ(seen.events, std::vector<std::string>{c.event}) << c.name;
        EXPECT_EQ(tcp.isOpen(), c.event == "opened") << c.name;
        EXPECT_EQ(time.activeTimers(), 0) << c.name;
    }
}

// A host name is looked up first, with the link opening meanwhile; the connect goes
// to the address found, with the link's port. No address found fails the open with
// the lookup's reason, and a close during the lookup abandons it.
TEST(TcpLinkHostName, IsLookedUpBeforeTheConnect)
{
    struct Case {
        const char* name;
        const char* found;  // empty: the lookup finds nothing
        std::string event;
    };
    const Case cases[] = {
        {"found", "127.0.0.1", "opened"},
        {"not found", "", "failed: No IPv4 address is known for the name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock time;
        FakeTransports made;
        made.nextConnect = ConnectState::Connected;
        TcpLink tcp({LinkKind::Tcp, QStringLiteral("proc.example"), 7010}, made, time);
        LinkEvents seen(tcp);
        tcp.open();
        EXPECT_EQ(made.lookup.names, std::vector<std::string>{"proc.example"});
        EXPECT_EQ(tcp.state(), DeviceLink::State::Opening);
        EXPECT_EQ(made.tcpSockets, 0) << "no connect before the address is known";

        ASSERT_TRUE(made.lookup.answer(c.found));
        ASSERT_TRUE(processEventsUntil([&] { return !seen.events.empty(); }));
        EXPECT_EQ(seen.events, std::vector<std::string>{c.event});
        EXPECT_EQ(made.connects, *c.found ? std::vector<std::string>{"127.0.0.1:7010"} : std::vector<std::string>{});
        EXPECT_EQ(tcp.address().target, QStringLiteral("proc.example"));
    }

    // Closed while the name is looked up: the lookup is abandoned, nothing connects.
    ManualClock time;
    FakeTransports made;
    TcpLink tcp({LinkKind::Tcp, QStringLiteral("proc.example"), 7}, made, time);
    LinkEvents seen(tcp);
    tcp.open();
    tcp.close();
    EXPECT_FALSE(made.lookup.answer("127.0.0.1")) << "the lookup was abandoned";
    EXPECT_EQ(seen.events, std::vector<std::string>{"closed"});
    EXPECT_EQ(made.tcpSockets, 0);
    EXPECT_EQ(time.activeTimers(), 0);
}

TEST_F(TcpLinkTest, CloseWhileConnectingEndsTheAttempt)
{
    link.open();
    link.close();
    clock.advance(5000);
    runEventLoopFor(20);
    EXPECT_EQ(events.events, std::vector<std::string>{"closed"});

    // A later open starts afresh with a new socket.
    link.open();
    socket().finishConnect();
    EXPECT_EQ(events.events, (std::vector<std::string>{"closed", "opened"}));
    EXPECT_EQ(transports.tcpSockets, 2);
}

TEST_F(TcpLinkTest, FramesGoOutInACommandEnvelopeAndPacketsAsTheyAre)
{
    EXPECT_TRUE(link.sendFrame(makeFrame("S00OPMR000")).ok);  // not open: dropped
    EXPECT_FALSE(link.sendPacket(packet(0x11)));
    openLink();
    EXPECT_TRUE(socket().sent.empty());

    EXPECT_TRUE(link.sendFrame(makeFrame("S00OPMR000")).ok);
    EXPECT_TRUE(link.sendPacket(packet(0x11)));
    std::string envelope(512, '\xFF');
    envelope.replace(4, 4, std::string("\x0C\x10\x00\x00", 4));
    envelope.replace(8, 12, "S00OPMR000\r\n");
    EXPECT_EQ(socket().sent, envelope + std::string(512, '\x11'));
}

TEST_F(TcpLinkTest, EachReceiveIsWrittenFromTheEnvelopeStartAndShortOnesLeaveOlderBytes)
{
    openLink();
    // The first receive is short: zeros stand behind it.
    socket().arrive(std::string(4, '\xFF'));
    socket().arrive(frameEnvelope("S00OPM+001"));
    socket().arrive(std::string(8, '\xFF') + "S00MDN+403");  // no CR LF: those of the last envelope stay
    ASSERT_TRUE(processEventsUntil([&] { return events.receptions.size() == 3; }));

    const Reception& first = events.receptions[0];
    EXPECT_TRUE(first.hasEnvelope);
    EXPECT_EQ(first.envelope[3], 0xFF);
    EXPECT_EQ(first.envelope[4], 0x00);
    EXPECT_EQ(first.envelope[511], 0x00);

    EXPECT_EQ(events.replies[1], "S00OPM+001");
    const Reception& third = events.receptions[2];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(third.reply.data()), 12), "S00MDN+403\r\n");
    EXPECT_EQ(envelopeBytes(third.envelope).substr(18), frameEnvelope("S00OPM+001").substr(18));
    EXPECT_FALSE(events.onForeignThread);
}

TEST_F(TcpLinkTest, AFullSocketQueuesSendsAndTheyFollowInOrderAsItDrains)
{
    openLink();
    socket().room = 600;
    link.sendFrame(makeFrame("S00AAA0001"));
    link.sendFrame(makeFrame("S00AAA0002"));  // 88 bytes go at once
    link.sendFrame(makeFrame("S00AAA0003"));  // none go
    EXPECT_EQ(link.queuedBytes(), 424 + 512);
    EXPECT_TRUE(socket().watching);

    socket().makeRoom(500);
    EXPECT_EQ(link.queuedBytes(), 424 + 512 - 500);
    socket().makeRoom(5000);
    EXPECT_EQ(link.queuedBytes(), 0);
    EXPECT_FALSE(socket().watching);
    EXPECT_EQ(socket().sent, frameEnvelope("S00AAA0001") + frameEnvelope("S00AAA0002") + frameEnvelope("S00AAA0003"));
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(TcpLinkTest, EnvelopesNotBegunWithinTwoSecondsAreDroppedButABegunOneIsFinished)
{
    openLink();
    socket().room = 600;
    link.sendFrame(makeFrame("S00AAA0001"));  // goes whole
    link.sendFrame(makeFrame("S00AAA0002"));  // begun: 88 bytes
    link.sendFrame(makeFrame("S00AAA0003"));  // waits, due at +2000
    clock.advance(1000);
    link.sendFrame(makeFrame("S00AAA0004"));  // waits, due at +3000

    clock.advance(999);
    EXPECT_EQ(link.queuedBytes(), 424 + 512 + 512);
    clock.advance(1);
    EXPECT_EQ(link.queuedBytes(), 424 + 512);  // the third is dropped, the begun second stays
    clock.advance(1000);
    EXPECT_EQ(link.queuedBytes(), 424);  // the fourth too
    EXPECT_TRUE(socket().watching);

    // The peer reads again: the begun envelope is finished, and later ones go out whole.
    socket().makeRoom(424);
    link.sendFrame(makeFrame("S00AAA0005"));
    socket().makeRoom(512);
    EXPECT_EQ(socket().sent, frameEnvelope("S00AAA0001") + frameEnvelope("S00AAA0002") + frameEnvelope("S00AAA0005"));
    EXPECT_EQ(link.queuedBytes(), 0);
    EXPECT_TRUE(link.isOpen());
}

TEST_F(TcpLinkTest, AFailedConnectionDropsWhatWaitsAndLaterSends)
{
    openLink();
    socket().room = 100;
    EXPECT_TRUE(link.sendPacket(packet(0x22)));
    socket().broken = true;
    socket().makeRoom(1000);
    EXPECT_EQ(link.queuedBytes(), 0);
    EXPECT_FALSE(link.sendPacket(packet(0x33)));
    EXPECT_TRUE(link.sendFrame(makeFrame("S00OPMR000")).ok);  // dropped without a word
    EXPECT_EQ(socket().sent, std::string(100, '\x22'));
    EXPECT_TRUE(link.isOpen());
}

TEST_F(TcpLinkTest, APeerThatClosesClosesTheLinkOnceWhatItSentIsReported)
{
    openLink();
    socket().arrive(frameEnvelope("S00OPM+001"));
    socket().closeFromPeer();
    ASSERT_TRUE(processEventsUntil([&] { return events.events.size() == 2; }));
    EXPECT_EQ(events.events, (std::vector<std::string>{"opened", "peer closed"}));
    EXPECT_EQ(events.replies, std::vector<std::string>{"S00OPM+001"});
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(transports.tcpReleased, 1);  // the socket is let go
    EXPECT_FALSE(link.sendPacket(packet(0x11)));

    link.close();  // already closed: nothing more to report
    runEventLoopFor(20);
    EXPECT_EQ(events.events, (std::vector<std::string>{"opened", "peer closed"}));
}

TEST_F(TcpLinkTest, AFailedReceiveEndsTheReceivingButNotTheLink)
{
    openLink();
    socket().arrive(frameEnvelope("S00OPM+001"));
    socket().failReceiving("Connection reset by peer (Error: 104)");
    ASSERT_TRUE(processEventsUntil([&] { return !socket().watchingReadable; }));
    socket().arrive(frameEnvelope("S00OPM+002"));
    runEventLoopFor(20);
    EXPECT_EQ(events.replies, std::vector<std::string>{"S00OPM+001"});
    EXPECT_EQ(events.events, std::vector<std::string>{"opened"});
    EXPECT_TRUE(link.isOpen());
}

TEST_F(TcpLinkTest, NothingReceivedIsReportedAfterClose)
{
    openLink();
    for (int i = 0; i < 20; ++i)
        socket().arrive(frameEnvelope("S00OPM+001"));
    link.close();
    runEventLoopFor(20);
    EXPECT_TRUE(events.receptions.empty());
    EXPECT_EQ(events.events, (std::vector<std::string>{"opened", "closed"}));
}

}  // namespace
}  // namespace korvane::test
