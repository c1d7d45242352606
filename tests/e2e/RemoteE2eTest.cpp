// Remote control of the window against the processor simulator over TCP on
// 127.0.0.1, the remote's requests over loopback too: a nudge takes the road of the
// window's own controls (slider, live commands, undo), the update channel follows
// the window, and the remote sees the window's messages.

#include "SimulatorFixture.h"

#include "core/params/ParameterHistory.h"
#include "core/remote/RemoteServer.h"
#include "support/core/RemoteHttpClient.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QUrl>
#include <QUrlQuery>

#include <string>
#include <vector>

using namespace korvane;
using namespace korvane::test;

namespace {

// The state's value of output's (1..4) corner ("topLeft", "topRight") on axis ("x", "y").
int cornerIn(const QJsonObject& state, int output, const QString& corner, const QString& axis)
{
    // The output is counted from 1, so output 2 reads element 1 of the "outputs" array.
    return state[QStringLiteral("outputs")].toArray()[output - 1].toObject()[corner].toObject()[axis].toInt();
}

// Each test starts with the window connected to the simulator over TCP, memory slot 2 selected and
// the remote server listening on loopback. The constructor passes a simulator configuration on, so
// a subclass can change the simulator's behaviour before SetUp runs.
class RemoteE2e : public SimulatorFixture {
protected:
    explicit RemoteE2e(procsim::Config config = {}) : SimulatorFixture(config) {}

    // The order matters: the link must be open and the model query answered before the slot is
    // chosen and the server started. Clearing the records last leaves each test only its own
    // frames.
    void SetUp() override
    {
        startTcp();
        ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Tcp));
        w->find<QRadioButton>("slot2Radio")->click();  // 'B'
        // Port 0 lets the server choose a free port; later requests read it back through
        // server().port().
        ASSERT_TRUE(server().start(QStringLiteral("127.0.0.1"), 0));
        sim.clearRecords();
    }

    RemoteServer& server() { return w->window().remoteServer(); }
    // The token is the "token" item of the page URL's query. It is returned as a complete
    // "Authorization: Bearer" header line, ending in CRLF, ready to be added to a request's
    // headers.
    QByteArray auth() const
    {
        const QUrlQuery query(QUrl(w->window().remoteServer().pageUrl()));
        return "Authorization: Bearer " + query.queryItemValue(QStringLiteral("token")).toLatin1() + "\r\n";
    }
    HttpAnswer post(const QByteArray& path, const QByteArray& body = {})
    {
        return exchange(server().port(), postRequest(path, body, auth()));
    }
    // With the defaults, nudge(1) moves TV2's top-left corner one step along X, in the selected
    // slot 'B'.
    HttpAnswer nudge(int dx, int dy = 0, int output = 2, const char* corner = "top-left")
    {
        return post("/api/nudge", QStringLiteral(R"({"output":%1,"corner":"%2","dx":%3,"dy":%4})")
                                      .arg(output).arg(QLatin1String(corner)).arg(dx).arg(dy).toUtf8());
    }
    // Every live command has gone out and the processor holds x as TV2's top-left X.
    bool settled(int x) { return !w->processor().live().isBusy() && sim.corner('B', 'B', 'X') == x; }
};

TEST_F(RemoteE2e, ANudgeMovesTheSliderAndInRealTimeSendsWhatTheSliderWould)
{
    w->ui().realTimeBox->click();
    ASSERT_TRUE(w->processor().realTime());
    // Each answer's body is the state as JSON. Waiting until settled before the next nudge keeps
    // one live frame per step, so the frame lists can be compared.
    for (int x = 1; x <= 10; ++x) {
        const HttpAnswer answer = nudge(1);
        ASSERT_EQ(answer.status, 200) << answer.body.constData();
        EXPECT_EQ(w->ui().topLeftX2Slider->value(), x);
        const QJsonObject state = QJsonDocument::fromJson(answer.body).object();
        EXPECT_EQ(cornerIn(state, 2, "topLeft", "x"), x);
        ASSERT_TRUE(until([&] { return settled(x); })) << "live command for " << x;
    }
    const std::vector<std::string> nudged = sim.frameTexts();
    EXPECT_EQ(nudged.back(), "S00XBB0010");

    // The slider moved through the same values, in the same rhythm.
    w->ui().topLeftX2Slider->setValue(0);
    // The reset to 0 must settle before the records are cleared, so that its frame does not enter
    // the comparison.
    ASSERT_TRUE(until([&] { return settled(0); }));
    sim.clearRecords();
    for (int x = 1; x <= 10; ++x) {
        w->ui().topLeftX2Slider->setValue(x);
        ASSERT_TRUE(until([&] { return settled(x); }));
    }
    // Identical frame lists show that a nudge takes the same path as moving the slider.
    EXPECT_EQ(sim.frameTexts(), nudged);
    EXPECT_TRUE(w->dialogs.messages.empty());
}

TEST_F(RemoteE2e, UndoTakesABurstOfNudgesBackInOneStep)
{
    // The history is restarted so that undoCount() counts only the nudges.
    w->window().history().restart();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(nudge(10, 5).status, 200);
    EXPECT_EQ(w->ui().topLeftX2Slider->value(), 30);
    EXPECT_EQ(w->ui().topLeftY2Slider->value(), 15);
    // The three nudges, 3 × 10 = 30 on X and 3 × 5 = 15 on Y, form a single undo step.
    EXPECT_EQ(w->window().history().undoCount(), 1u);

    ASSERT_EQ(post("/api/undo").status, 200);
    EXPECT_EQ(w->ui().topLeftX2Slider->value(), 0);
    EXPECT_EQ(w->ui().topLeftY2Slider->value(), 0);
    // With nothing left to undo, the server answers 409 with an error text.
    const HttpAnswer nothing = post("/api/undo");
    EXPECT_EQ(nothing.status, 409);
    EXPECT_EQ(QJsonDocument::fromJson(nothing.body)["error"].toString(), QStringLiteral("There is nothing to undo"));
}

TEST_F(RemoteE2e, TheUpdateChannelFollowsAChangeMadeInTheWindow)
{
    RemoteConnection channel(server().port());
    channel.send(getRequest("/api/events", auth()));
    // The test waits for the first blank line from the event stream before changing the slider, so
    // the change comes after the subscription.
    ASSERT_TRUE(channel.waitFor("\n\n"));

    w->ui().topLeftY3Slider->setValue(77);
    ASSERT_TRUE(until([&] {
        const QList<QByteArray> events = channel.events();
        return !events.isEmpty() &&
               cornerIn(QJsonDocument::fromJson(events.back()).object(), 3, "topLeft", "y") == 77;
    }, 5000));
    const QJsonObject state = QJsonDocument::fromJson(channel.events().back()).object();
    EXPECT_EQ(state["model"].toString(), QStringLiteral("Vela8"));
    EXPECT_EQ(state["resolution"].toString(), QStringLiteral("1920 x 1080"));
    EXPECT_EQ(state["slot"].toInt(), 2);
    EXPECT_EQ(state["controller"].toString(), QStringLiteral("127.0.0.1"));
}

// While the write runs, both the read and the nudge are refused with 409. The 24 frames counted
// afterwards are the write's alone.
TEST_F(RemoteE2e, ReadAndWriteAreRefusedWhileAnotherOperationRuns)
{
    ASSERT_EQ(post("/api/write").status, 200);
    EXPECT_TRUE(w->processor().runner().isBusy());
    const HttpAnswer read = post("/api/read");
    EXPECT_EQ(read.status, 409);
    EXPECT_FALSE(QJsonDocument::fromJson(read.body)["error"].toString().isEmpty());
    EXPECT_EQ(nudge(1).status, 409) << "no corner moves while a write runs";
    ASSERT_TRUE(until([&] { return sequenceIdle(); }));
    EXPECT_EQ(sim.frameTexts().size(), 24u) << "the write alone went out";
    ASSERT_EQ(post("/api/read").status, 200);
    ASSERT_TRUE(until([&] { return sequenceIdle(); }));
}

// The model query's two frames are answered, nothing after them.
class RemoteE2eSilent : public RemoteE2e {
protected:
    static procsim::Config silentAfterQuery()
    {
        procsim::Config config;
        // The simulator answers the model query's two frames and then stays silent.
        config.silentAfter = 2;
        return config;
    }
    RemoteE2eSilent() : RemoteE2e(silentAfterQuery()) {}
};

TEST_F(RemoteE2eSilent, TheRemoteSeesTheWindowsMessageAsText)
{
    ASSERT_EQ(post("/api/read").status, 200);
    ASSERT_TRUE(until([&] { return !sim.frameTexts().empty(); }));
    // The reply time-out is fired by hand instead of waiting ReplyTimeoutMs.
    ASSERT_TRUE(w->clock.fireArmedFor(SequenceRunner::ReplyTimeoutMs));
    ASSERT_EQ(w->dialogs.messages.size(), 1u);
    EXPECT_EQ(w->dialogs.messages[0].text, QStringLiteral("Communication Error !!"));
    const HttpAnswer state = exchange(server().port(), getRequest("/api/state", auth()));
    const QJsonObject message = QJsonDocument::fromJson(state.body)["message"].toObject();
    EXPECT_EQ(message["text"].toString(), QStringLiteral("Communication Error !!"));
    // The window's first message is expected to carry id 1.
    EXPECT_EQ(message["id"].toInt(), 1);
}

}  // namespace
