// The device link end to end: the real window and transports against the processor
// simulator over TCP on 127.0.0.1 and over a pseudo-terminal. Opening and closing,
// the reply time-out during a sequence, a refused connection, how serial bytes and
// short TCP receives become replies, and a peer that hangs up.

#include "SimulatorFixture.h"

#include <QLabel>

#include <ostream>
#include <string>
#include <vector>

using namespace korvane;
using namespace korvane::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// The head of an envelope as the processor sends it: FF FF FF FF, the code 4108.
const std::string EnvelopeHead("\xFF\xFF\xFF\xFF\x0C\x10\x00\x00", 8);

// Counts the replies the window takes and whether the reply time-out runs after each.
class ReplyWatch {
public:
    ReplyWatch(TestWindow& w)
    {
        QObject::connect(&w.processor().link(), &DeviceLink::received, &context_, [this, &w] {
            ++count;
            timerArmed += w.clock.armedFor(2000) ? 1 : 0;
        });
    }
    int count = 0;
    int timerArmed = 0;

private:
    QObject context_;
};

class LinkE2e : public SimulatorFixture {
protected:
    int textIndex() { return w->ui().connectButton->property("textIndex").toInt(); }
};

class EitherLink : public LinkE2e, public ::testing::WithParamInterface<SimLink> {
protected:
    bool tcp() const { return GetParam() == SimLink::Tcp; }
};

// ---- Opening and closing ----

TEST_P(EitherLink, OpensClosesAndOpensAgain)
{
    sim.setModel(105);  // a single-output processor: closing the serial link undoes that
    start(GetParam());
    auto& ui = w->ui();
    QRadioButton* other = tcp() ? ui.serialRadio : ui.tcpRadio;

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        sim.clearRecords();
        ASSERT_NO_FATAL_FAILURE(connectAndQuery(GetParam()));
        EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
        EXPECT_EQ(textIndex(), 13);
        EXPECT_EQ(ui.connectButton->text(), QStringLiteral("Close"));
        EXPECT_FALSE(ui.usbRadio->isEnabled());
        EXPECT_FALSE(other->isEnabled());
        // The serial link offers no download (Start also needs an image).
        EXPECT_EQ(w->processor().canStart(Processor::Operation::Download), tcp());
        EXPECT_EQ(ui.modelLabel->text(), QStringLiteral("Vela2"));
        EXPECT_TRUE(w->processor().parameters().singleOutputMode());

        ui.connectButton->click();
        EXPECT_FALSE(linkOpen());
        EXPECT_EQ(textIndex(), 12);
        EXPECT_EQ(ui.connectButton->text(), QStringLiteral("Connect"));
        EXPECT_TRUE(ui.usbRadio->isEnabled());
        EXPECT_TRUE(other->isEnabled());
        EXPECT_FALSE(ui.startButton->isEnabled());
        EXPECT_TRUE(ui.modelLabel->text().isEmpty());
        EXPECT_TRUE(ui.resolutionLabel->text().isEmpty());
        // Only the serial close returns to the four-output model.
        EXPECT_EQ(w->processor().parameters().singleOutputMode(), tcp());
        if (tcp()) {
            EXPECT_TRUE(sim.waitForDisconnections(round));
        }
    }
    EXPECT_TRUE(w->dialogs.messages.empty());
}

// ---- Reply time-out ----

TEST_P(EitherLink, SilentProcessorDuringAReadGivesTheCommunicationErrorAndALateReplyGoesOn)
{
    sim.setCorner('A', 'B', 'X', 321);  // slot A, TV2, top-left x
    start(GetParam());
    ASSERT_NO_FATAL_FAILURE(connectAndQuery(GetParam()));
    ReplyWatch watch(*w);

    sim.setSilentAfter(0);
    w->ui().readButton->click();
    ASSERT_TRUE(sim.waitForFrames(3));
    EXPECT_EQ(sim.frameTexts().back(), "S00XAAR000");
    EXPECT_FALSE(w->ui().waitPanel->isHidden());
    ASSERT_TRUE(w->clock.armedFor(2000));

    // The two seconds pass: the time-out is fired instead of waited for.
    ASSERT_TRUE(w->clock.fireArmedFor(2000));
    ASSERT_EQ(w->dialogs.messages.size(), 1u);
    EXPECT_EQ(w->dialogs.messages[0], (ShownMessage{ShownMessage::Plain, "Communication Error !!"}));
    EXPECT_TRUE(w->ui().waitPanel->isHidden());
    EXPECT_FALSE(w->clock.armedFor(2000));
    EXPECT_EQ(w->processor().runner().sequence(), SequenceRunner::Sequence::ReadBack);
    EXPECT_EQ(watch.count, 0);

    // The answer comes after all: the read goes on from where it stopped, to its
    // end, and no reply arms the time-out again while the panel is hidden.
    sim.setSilentAfter(-1);
    EXPECT_EQ(sim.releaseWithheld(), 1);
    ASSERT_TRUE(until([&] { return sequenceIdle(); }));
    EXPECT_EQ(sim.frames().size(), 2u + 22u);
    EXPECT_EQ(watch.count, 22);
    EXPECT_EQ(watch.timerArmed, 0);
    EXPECT_FALSE(w->clock.armedFor(2000));
    EXPECT_EQ(w->ui().topLeftX2Slider->value(), 321);
    EXPECT_EQ(w->dialogs.messages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Links, EitherLink, ::testing::Values(SimLink::Tcp, SimLink::Pty), simLinkTestName);

// ---- TCP ----

TEST_F(LinkE2e, RefusedConnectionShowsTheAddressAndPressingAgainRetries)
{
    startTcp();
    sim.stop();  // the port is free again and nothing listens on it
    connectTcp();
    ASSERT_TRUE(until([&] { return !w->dialogs.messages.empty(); }));
    ASSERT_EQ(w->dialogs.messages.size(), 1u);
    EXPECT_EQ(w->dialogs.messages[0], (ShownMessage{ShownMessage::Error, "Can' not link to 127.0.0.1"}));
    EXPECT_FALSE(linkOpen());
    EXPECT_EQ(textIndex(), 12);
    EXPECT_EQ(w->ui().connectButton->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(w->ui().serialRadio->isEnabled());
    EXPECT_TRUE(w->ui().usbRadio->isEnabled());

    // Once a processor answers at that port, the same button connects.
    procsim::Simulator later;
    ASSERT_EQ(later.listenTcp(port, "127.0.0.1"), port);
    w->ui().connectButton->click();
    ASSERT_TRUE(until([&] { return linkOpen(); }));
    EXPECT_EQ(textIndex(), 13);
    ASSERT_TRUE(until([&] { return queryAnswered(); }));
    EXPECT_EQ(later.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
    EXPECT_EQ(w->dialogs.messages.size(), 1u);
}

TEST_F(LinkE2e, ShortTcpReceiveIsTakenWithTheEarlierEnvelopesBytesBehindIt)
{
    sim.setResolution(1);
    sim.setModel(403);
    startTcp();
    sim.setSilentAfter(1);  // answers the resolution query, not the model query
    connectTcp();
    ASSERT_TRUE(until([&] { return replies.size() == 1; }));
    ASSERT_TRUE(sim.waitForFrames(2));

    // 14 bytes: the head and half a reply. Bytes 6..11 of the reply are what the
    // resolution reply ("S00OPM+001") left in the buffer.
    ASSERT_TRUE(sim.sendRaw(procsim::Link::Tcp, bytes(EnvelopeHead + "S00MDN")));
    ASSERT_TRUE(until([&] { return queryAnswered(); }));
    EXPECT_EQ(replies, (std::vector<std::string>{"S00OPM+001", "S00MDN+001"}));
    EXPECT_EQ(w->ui().modelLabel->text(), QStringLiteral("Vela2"));  // model 1, not the 403 withheld
}

// A processor that closes the connection in the middle of a read: the link closes,
// the read ends, and the window says so once, not by the reply time-out.
TEST_F(LinkE2e, PeerHangingUpClosesTheLinkAndTheWindowSaysSoOnce)
{
    startTcp();
    ASSERT_NO_FATAL_FAILURE(connectAndQuery());
    sim.setSilentAfter(3);
    w->ui().readButton->click();
    ASSERT_TRUE(until([&] { return sim.frames().size() == 2 + 4; }));
    ASSERT_FALSE(w->ui().waitPanel->isHidden());

    sim.closeClient();
    ASSERT_TRUE(until([&] { return !linkOpen(); }));
    EXPECT_EQ(textIndex(), 12);
    EXPECT_TRUE(w->ui().waitPanel->isHidden());
    EXPECT_TRUE(w->ui().modelLabel->text().isEmpty());
    EXPECT_TRUE(w->ui().resolutionLabel->text().isEmpty());
    EXPECT_FALSE(w->clock.armedFor(2000));
    runEventLoopFor(50);
    EXPECT_EQ(w->dialogs.messages,
              (std::vector<ShownMessage>{{ShownMessage::Error, QStringLiteral("The processor closed the connection.")}}));

    // Connecting again reads on a new connection.
    sim.setSilentAfter(-1);
    sim.clearRecords();
    ASSERT_NO_FATAL_FAILURE(connectAndQuery());
    EXPECT_EQ(sim.connections(), 2);
    EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
}

// ---- Serial bytes ----

TEST_F(LinkE2e, SerialRepliesNeedTwelveBytesAndJoinedRepliesGiveOne)
{
    sim.setSilentAfter(0);  // the test answers by hand
    startPty();
    connectSerial();
    ASSERT_TRUE(until([&] { return linkOpen(); }));
    ASSERT_TRUE(sim.waitForFrames(1));

    // 11 bytes wait at the port; the 12th makes the reply.
    ASSERT_TRUE(sim.sendRaw(procsim::Link::Pty, bytes("S00OPM+008\r")));
    runEventLoopFor(100);
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(w->processor().runner().sequence(), SequenceRunner::Sequence::ModelQuery);
    ASSERT_TRUE(sim.sendRaw(procsim::Link::Pty, bytes("\n")));
    ASSERT_TRUE(until([&] { return replies.size() == 1; }));
    ASSERT_TRUE(until([&] { return sim.frames().size() == 2; }));
    EXPECT_EQ(sim.frameTexts()[1], "S00MDNR001");

    // Two replies in one write are read together; the first is taken.
    ASSERT_TRUE(sim.sendRaw(procsim::Link::Pty, bytes("S00MDN+105\r\nS00MDN+403\r\n")));
    ASSERT_TRUE(until([&] { return queryAnswered(); }));
    runEventLoopFor(50);
    EXPECT_EQ(replies, (std::vector<std::string>{"S00OPM+008", "S00MDN+105"}));
    EXPECT_TRUE(w->processor().parameters().singleOutputMode());  // model 105, not 403
    EXPECT_EQ(w->ui().modelLabel->text(), QStringLiteral("Vela2"));
    EXPECT_EQ(w->ui().resolutionLabel->text(), QStringLiteral("1600 x 1200"));  // index 8, from the reply made of 11 + 1 bytes
}

}  // namespace
