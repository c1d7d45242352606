// The device link end to end: the real window and transports against the processor
// simulator over TCP on 127.0.0.1 and over a pseudo-terminal. Opening and closing,
// the reply timeout during a sequence, a refused connection, how serial bytes and
// short TCP receives become replies, and a peer that hangs up.

#include "core/sequences/ReplyTables.h"
#include "e2e/SimulatorFixture.h"
#include "link/LinkController.h"
#include "link/SocketReader.h"
#include "ui/Controls.h"
#include "ui_TForm1.h"

#include <QLabel>
#include <QMetaObject>
#include <QTimer>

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

// Counts WM_DEVICE_REPLY and notes whether the reply timer ran after each one.
class ReplyWatch : public QObject {
public:
    ReplyWatch(QObject* window, QTimer& timer) : timer_(timer) { window->installEventFilter(this); }
    int count = 0;
    int timerArmed = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == WM_DEVICE_REPLY) {
            ++count;
            timerArmed += timer_.isActive() ? 1 : 0;
        }
        return false;
    }

private:
    QTimer& timer_;
};

enum class Over { Tcp, Pty };

void PrintTo(Over over, std::ostream* out)
{
    *out << (over == Over::Tcp ? "TCP" : "pseudo-terminal");
}

std::string overName(const ::testing::TestParamInfo<Over>& info)
{
    return info.param == Over::Tcp ? "Tcp" : "Pty";
}

class LinkE2e : public SimulatorFixture {
protected:
    int helpContext() { return w->ui().CNTBTN->property("helpContext").toInt(); }
    std::string replyBuffer(std::size_t n)
    {
        return std::string(reinterpret_cast<const char*>(w->state().ReplyBuffer.data()), n);
    }
    std::unique_ptr<ReplyWatch> watchReplies() { return std::make_unique<ReplyWatch>(&w->form(), w->ctx().Timer1); }
};

class EitherLink : public LinkE2e, public ::testing::WithParamInterface<Over> {
protected:
    bool tcp() const { return GetParam() == Over::Tcp; }
    void start() { tcp() ? startTcp() : startPty(); }
};

// ---- Opening and closing ----

TEST_P(EitherLink, OpensClosesAndOpensAgain)
{
    sim.setModel(105);  // a single-output processor: closing the serial link undoes that
    start();
    auto& ui = w->ui();
    QRadioButton* other = tcp() ? ui.RBCOM : ui.RBTCP;

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        sim.clearRecords();
        ASSERT_NO_FATAL_FAILURE(connectAndQuery(tcp()));
        EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
        EXPECT_EQ(helpContext(), 13);
        EXPECT_EQ(ui.CNTBTN->text(), QStringLiteral("Close"));
        EXPECT_FALSE(ui.RBUSB->isEnabled());
        EXPECT_FALSE(other->isEnabled());
        EXPECT_EQ(ui.ProgBtn->isEnabled(), tcp());  // the serial link offers no download
        EXPECT_EQ(ui.StModel->text(), QStringLiteral("Vela2"));
        EXPECT_TRUE(w->state().SingleOutputMode);

        ui.CNTBTN->click();
        EXPECT_FALSE(w->state().LinkOpen);
        EXPECT_EQ(helpContext(), 12);
        EXPECT_EQ(ui.CNTBTN->text(), QStringLiteral("Connect"));
        EXPECT_TRUE(ui.RBUSB->isEnabled());
        EXPECT_TRUE(other->isEnabled());
        EXPECT_FALSE(ui.ProgBtn->isEnabled());
        EXPECT_TRUE(ui.StModel->text().isEmpty());
        EXPECT_TRUE(ui.StRes->text().isEmpty());
        // Only the serial close returns to the four-output model.
        EXPECT_EQ(w->state().SingleOutputMode, tcp());
        if (tcp())
            EXPECT_TRUE(sim.waitForDisconnections(round));
        else
            EXPECT_FALSE(w->ctx().link->serialPort().isOpen());
    }
    EXPECT_TRUE(w->dialogs.messages.empty());
}

// ---- Reply timeout ----

TEST_P(EitherLink, SilentProcessorDuringAReadGivesTheCommunicationErrorAndALateReplyGoesOn)
{
    sim.setCorner('A', 'B', 'X', 321);  // slot A, TV2, top-left x
    start();
    ASSERT_NO_FATAL_FAILURE(connectAndQuery(tcp()));
    auto replies = watchReplies();
    QTimer& timer = w->ctx().Timer1;

    sim.setSilentAfter(0);
    w->ui().ReadBtn->click();
    ASSERT_TRUE(sim.waitForFrames(3));
    EXPECT_EQ(sim.frameTexts().back(), "S00XAAR000");
    EXPECT_FALSE(w->ui().StatusPanel->isHidden());
    ASSERT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 2000);
    const auto step = w->state().ReplyStep;

    // The two seconds pass: the timer's expiry is raised instead of waited for.
    QMetaObject::invokeMethod(&timer, "timeout");
    ASSERT_EQ(w->dialogs.messages.size(), 1u);
    EXPECT_EQ(w->dialogs.messages[0], (ShownMessage{ShownMessage::Plain, "Communication Error !!"}));
    EXPECT_TRUE(w->ui().StatusPanel->isHidden());
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(w->state().ReplyStep, step);
    EXPECT_EQ(replies->count, 0);

    // The answer comes after all: the read goes on from where it stopped, to its
    // end, and no reply arms the timer again while the panel is hidden.
    sim.setSilentAfter(-1);
    EXPECT_EQ(sim.releaseWithheld(), 1);
    ASSERT_TRUE(until([&] { return w->state().ReplyStep == IdleStep; }));
    EXPECT_EQ(sim.frames().size(), 2u + 22u);
    EXPECT_EQ(replies->count, 22);
    EXPECT_EQ(replies->timerArmed, 0);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(w->find<ParamSlider>("TLX2Bar")->position(), 321);
    EXPECT_EQ(w->dialogs.messages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Links, EitherLink, ::testing::Values(Over::Tcp, Over::Pty), overName);

// ---- TCP ----

TEST_F(LinkE2e, RefusedConnectionShowsTheAddressAndPressingAgainRetries)
{
    startTcp();
    sim.stop();  // the port is free again and nothing listens on it
    connectTcp();
    ASSERT_EQ(w->dialogs.messages.size(), 1u);
    EXPECT_EQ(w->dialogs.messages[0], (ShownMessage{ShownMessage::Error, "Can' not link to 127.0.0.1"}));
    EXPECT_FALSE(w->state().LinkOpen);
    EXPECT_EQ(helpContext(), 12);
    EXPECT_EQ(w->ui().CNTBTN->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(w->ui().RBCOM->isEnabled());
    EXPECT_TRUE(w->ui().RBUSB->isEnabled());

    // Once a processor answers at that port, the same button connects.
    procsim::Simulator later;
    ASSERT_EQ(later.listenTcp(port, "127.0.0.1"), port);
    w->ui().CNTBTN->click();
    EXPECT_TRUE(w->state().LinkOpen);
    EXPECT_EQ(helpContext(), 13);
    ASSERT_TRUE(until([&] { return w->state().ReplyStep == IdleStep; }));
    EXPECT_EQ(later.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
    EXPECT_EQ(w->dialogs.messages.size(), 1u);
}

TEST_F(LinkE2e, ShortTcpReceiveIsHandedOverWithTheEarlierEnvelopesBytesBehindIt)
{
    sim.setResolution(1);
    sim.setModel(403);
    startTcp();
    auto replies = watchReplies();
    sim.setSilentAfter(1);  // answers the resolution query, not the model query
    connectTcp();
    ASSERT_TRUE(w->state().LinkOpen);
    ASSERT_TRUE(until([&] { return replies->count == 1; }));
    ASSERT_TRUE(sim.waitForFrames(2));

    // 14 bytes: the head and half a reply. Bytes 6..11 of the reply are what the
    // resolution reply ("S00OPM+001") left in the buffer.
    ASSERT_TRUE(sim.sendRaw(procsim::Link::Tcp, bytes(EnvelopeHead + "S00MDN")));
    ASSERT_TRUE(until([&] { return w->state().ReplyStep == IdleStep; }));
    EXPECT_EQ(replies->count, 2);
    EXPECT_EQ(replyBuffer(12), "S00MDN+001\r\n");
    EXPECT_EQ(w->ui().StModel->text(), QStringLiteral("Vela2"));  // model 1, not the 403 withheld
}

TEST_F(LinkE2e, PeerHangingUpLeavesTheLinkOpenAndTheReaderIdle)
{
    startTcp();
    ASSERT_NO_FATAL_FAILURE(connectAndQuery());
    auto replies = watchReplies();
    TSocketThread& reader = w->ctx().link->socketThread();
    const QString model = w->ui().StModel->text();

    sim.closeClient();
    ASSERT_TRUE(sim.waitForDisconnections(1));
    // The receive that sees the hang-up returns nothing once; a reader that tried
    // again every millisecond would count hundreds of receives in this time.
    const auto before = reader.receiveCount();
    runEventLoopFor(200);
    EXPECT_LE(reader.receiveCount() - before, 1u);

    // Sends on the dead connection are dropped without a signal or a message.
    for (int i = 0; i < 2; ++i)
        w->ctx().link->SendFrame(w->state().templates.ResolutionQuery);
    EXPECT_TRUE(w->state().LinkOpen);
    EXPECT_EQ(helpContext(), 13);
    EXPECT_EQ(w->ui().StModel->text(), model);
    EXPECT_EQ(replies->count, 0);
    EXPECT_TRUE(w->dialogs.messages.empty());

    // The user closes and connects again; the reader reads on the new connection.
    w->ui().CNTBTN->click();
    EXPECT_FALSE(w->state().LinkOpen);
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
    auto replies = watchReplies();
    connectSerial();
    ASSERT_TRUE(w->state().LinkOpen);
    ASSERT_TRUE(sim.waitForFrames(1));
    SerialPort& port = w->ctx().link->serialPort();

    // 11 bytes wait at the port; the 12th makes the reply.
    ASSERT_TRUE(sim.sendRaw(procsim::Link::Pty, bytes("S00OPM+008\r")));
    ASSERT_TRUE(until([&] { return port.waitingCount() == 11; }));
    EXPECT_EQ(replies->count, 0);
    EXPECT_EQ(w->state().ReplyStep, ModelQueryFirstStep);
    ASSERT_TRUE(sim.sendRaw(procsim::Link::Pty, bytes("\n")));
    ASSERT_TRUE(until([&] { return replies->count == 1; }));
    ASSERT_TRUE(sim.waitForFrames(2));
    EXPECT_EQ(sim.frameTexts()[1], "S00MDNR001");

    // Two replies in one write are read together; the engine takes the first.
    const std::string joined = "S00MDN+105\r\nS00MDN+403\r\n";
    ASSERT_TRUE(sim.sendRaw(procsim::Link::Pty, bytes(joined)));
    ASSERT_TRUE(until([&] { return w->state().ReplyStep == IdleStep; }));
    EXPECT_EQ(replies->count, 2);
    EXPECT_EQ(replyBuffer(24), joined);
    EXPECT_EQ(port.waitingCount(), 0);
    EXPECT_TRUE(w->state().SingleOutputMode);  // model 105, not 403
    EXPECT_EQ(w->ui().StModel->text(), QStringLiteral("Vela2"));
    EXPECT_EQ(w->ui().StRes->text(), QStringLiteral("1600 x 1200"));  // index 8, from the reply made of 11 + 1 bytes
}

}  // namespace
