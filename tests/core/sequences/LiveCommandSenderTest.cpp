/*
 * Drives the live sender in real-time mode on the shared engine fixture. Each changed value goes
 * out as one frame with the selected slot's letter, then a wait: 60 ms after corner values and 10
 * ms after the other values here. Values changed during a wait are merged to their latest and sent
 * in the order they first changed. In shift mode each corner value is preceded by a marker frame.
 * A closed gate, a send error or closing the link drop what waits, and replies that arrive during
 * a wait are held until it ends.
 */
#include "EngineFixture.h"

using namespace korvane;
using namespace korvane::test;

namespace {

// Parameter indices for top-left X and top-right X of output 1 and top-left X of output 2.
constexpr int TLX1 = param::corner(1, ParamKind::TopLeftX);
constexpr int TRX1 = param::corner(1, ParamKind::TopRightX);
constexpr int TLX2 = param::corner(2, ParamKind::TopLeftX);

using Log = std::vector<std::string>;

// Real-time mode on an open link, memory slot 2 ('B') selected.
class Live : public ::testing::Test {
protected:
    // Every test starts with the link open, slot 2 ('B') selected and real time on. Nothing has
    // been sent yet.
    Live()
    {
        e.open();
        e.commands.selectSlot(2);
        e.live.setRealTime(true);
    }
    // Moves the clock on by `ms` (live units run on timers).
    void after(int ms) { e.clock.advance(ms); }

    Engines e;
    EventLog log{e};
};

struct LiveCase {
    int param;
    int value;
    const char* frame;
    int wait;
};
// Names each case by its parameter and value in GoogleTest's output.
void PrintTo(const LiveCase& c, std::ostream* os) { *os << Params[c.param].name << " " << c.value; }

class LiveCommands : public Live, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(LiveCommands, AChangedValueSendsItsFrameAndWaitsBeforeTheNext)
{
    const LiveCase& c = GetParam();
    e.parameters.setValue(c.param, c.value);
    after(100);
    EXPECT_EQ(e.link.frames, Frames{c.frame});
    // The frame leaves at once, and the sender is idle exactly one wait later.
    EXPECT_EQ(log.entries, (Log{"live busy @0", "live idle @" + std::to_string(c.wait)}));
}

// In the LR 10 case the last digit is ':', the character after '9'.
INSTANTIATE_TEST_SUITE_P(Cases, LiveCommands, ::testing::Values(
    LiveCase{TLX1, 7, "S00XBA0007", 60},
    LiveCase{param::corner(2, ParamKind::TopLeftY), 1080, "S00YBB1080", 60},
    LiveCase{param::corner(3, ParamKind::TopRightX), 1234, "S00UBC1234", 60},
    LiveCase{param::corner(4, ParamKind::TopRightY), 45, "S00VBD0045", 60},
    LiveCase{param::WRH, 150, "S00HRB+150", 10},
    LiveCase{param::WRV, 25, "S00VRB+025", 10},
    LiveCase{param::WPH, 75, "S00HPB+075", 10},
    LiveCase{param::WPV, 100, "S00VPB+100", 10},
    LiveCase{param::LR, 10, "S00MLR+00:", 10},
    LiveCase{param::LR, 3, "S00MLR+003", 10},
    LiveCase{param::LT, 450, "S00MLT+450", 10}));

enum class Gate { NoLink, RealTimeOff, SequenceBusy };

class ClosedGate : public Live, public ::testing::WithParamInterface<Gate> {};

TEST_P(ClosedGate, ValuesChangeButNothingIsSent)
{
    switch (GetParam()) {
    case Gate::NoLink: e.link.close(); break;
    case Gate::RealTimeOff: e.live.setRealTime(false); break;
    case Gate::SequenceBusy:
        e.live.setRealTime(false);
        // The read-back starts while real time is off. Turning real time on while it runs must
        // still leave the gate closed.
        e.runner.readBack();
        e.live.setRealTime(true);
        break;
    }
    // Frames already sent, such as the read-back's request, are counted so only new ones would
    // show.
    const std::size_t sent = e.link.frames.size();
    EXPECT_FALSE(e.live.gateOpen());

    e.parameters.setValue(TLX1, 40);
    e.parameters.setValue(param::LT, 40);
    after(100);

    // The value still changes in the parameter set. Only the sending is gated.
    EXPECT_EQ(e.parameters.value(TLX1), 40);
    EXPECT_EQ(e.link.frames.size(), sent);
    EXPECT_FALSE(e.live.isBusy());
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosedGate, ::testing::Values(Gate::NoLink, Gate::RealTimeOff, Gate::SequenceBusy));

TEST_F(Live, DraggingSendsTheLatestPositionAfterEachWaitNeverABacklog)
{
    // Values are set at 5 * (v - 1) ms. Each wait ends before that millisecond's value is set, so
    // at 60 the latest is 12 (set at 55), at 120 it is 24, and at 180 it is 30. The last wait ends
    // at 240.
    for (int v = 1; v <= 30; ++v) {  // one position every 5 ms
        e.parameters.setValue(TLX2, v);
        after(5);
    }
    after(200);
    EXPECT_EQ(e.link.frames, (Frames{"S00XBB0001", "S00XBB0012", "S00XBB0024", "S00XBB0030"}));
    EXPECT_EQ(e.frameTimesFrom(1000), (Times{0, 60, 120, 180}));
    EXPECT_EQ(log.entries.back(), "live idle @240");
}

TEST_F(Live, WaitingValuesGoOutOnceInTheOrderTheyFirstChanged)
{
    e.parameters.setValue(TLX2, 5);
    after(10);
    e.parameters.setValue(param::WRH, 150);
    after(10);
    e.parameters.setValue(param::LT, 450);
    after(10);
    e.parameters.setValue(param::WRH, 160);
    after(200);
    // WRH changed before LT, so it goes first at 60 with its latest value 160, and LT follows at
    // 70. Idle comes at 80.
    EXPECT_EQ(e.link.frames, (Frames{"S00XBB0005", "S00HRB+160", "S00MLT+450"}));
    EXPECT_EQ(e.frameTimesFrom(1000), (Times{0, 60, 70}));
    EXPECT_EQ(log.entries, (Log{"live busy @0", "live idle @80"}));
}

TEST_F(Live, AShiftMoveSendsTheTopRightValueThenTheTopLeftValueEachAfterItsMarker)
{
    // The setup values are set with real time off so they are not sent.
    e.live.setRealTime(false);
    e.parameters.setValue(TLX1, 100);
    e.parameters.setValue(TRX1, 1900);
    e.parameters.setShiftMode(1, true);
    e.live.setRealTime(true);

    e.parameters.setValue(TLX1, 110);
    after(200);
    // Moving top-left X by 10 moves top-right X from 1900 to 1910. Each value follows its marker
    // by 10 ms, and each corner wait is 60 ms: markers at 0 and 70, values at 10 and 80, idle at
    // 140.
    EXPECT_EQ(e.link.frames, (Frames{"S00MMB+001", "S00UBA1910", "S00MMB+000", "S00XBA0110"}));
    EXPECT_EQ(e.frameTimesFrom(1000), (Times{0, 10, 70, 80}));
    EXPECT_EQ(log.entries, (Log{"live busy @0", "live idle @140"}));

    // 140 would need 1940: refused, and the anchor value goes out again.
    e.link.frames.clear();
    e.parameters.setValue(TLX1, 140);
    after(200);
    EXPECT_EQ(e.link.frames, (Frames{"S00MMB+000", "S00XBA0110"}));
}

// Moving top-left X to 10 at 0 and to 20 at 5 sends the top-right value once, with the latest
// 1820. There is no second top-right unit.
TEST_F(Live, AMoveDuringAMarkerWaitGoesOutWithThatUnitNotAgain)
{
    e.live.setRealTime(false);
    e.parameters.setValue(TRX1, 1800);
    e.parameters.setShiftMode(1, true);
    e.live.setRealTime(true);

    e.parameters.setValue(TLX1, 10);
    after(5);
    e.parameters.setValue(TLX1, 20);  // the top-right unit has sent its marker, not its value
    after(300);
    EXPECT_EQ(e.link.frames, (Frames{"S00MMB+001", "S00UBA1820", "S00MMB+000", "S00XBA0020"}));
    EXPECT_EQ(log.entries, (Log{"live busy @0", "live idle @140"}));
}

TEST_F(Live, NothingGoesOutForTheOtherOutputsInSingleOutputMode)
{
    e.parameters.setValue(TLX1, 5);
    e.parameters.setValue(TLX2, 5);  // waits for the first unit
    // Turning single-output mode on drops output 2's waiting value.
    e.parameters.setSingleOutputMode(true);
    after(100);
    EXPECT_EQ(e.link.frames, Frames{"S00XBA0005"});
    EXPECT_EQ(log.entries, (Log{"live busy @0", "live idle @60"}));

    // A lowered maximum pulls every top-right X down; only TV1's goes out.
    e.link.frames.clear();
    e.parameters.setCornerMaxima(800, 600);
    after(300);
    // Of the four outputs' top-right X, only output 1's is sent, as 800.
    EXPECT_EQ(e.link.frames, Frames{"S00UBA0800"});
}

TEST(LiveCommandSender, RepliesDuringAUnitWaitForItsEndAndOnlyTopLeftXOfTV1EndsAModelQuery)
{
    for (int param : {TLX2, TLX1}) {
        SCOPED_TRACE(Params[param].name);
        Engines e;
        e.open();
        e.live.setRealTime(true);
        // The model query's frame goes out at 0, together with the live frame. No slot is
        // selected, so the slot letter is 'A'.
        e.runner.startModelQuery();

        e.parameters.setValue(param, 5);
        e.clock.advance(10);
        e.link.reply("S00OPM+009");  // answers the query (1920 x 1200), but comes during the live wait
        // The reply arrives at 10 during the live wait, so it is held and the maximum is still
        // 1080.
        EXPECT_EQ(e.parameters.outputMaxY(), 1080);
        e.clock.advance(100);

        if (param == TLX2) {
            // For output 2 the held reply is taken at 60 when the wait ends. It sets the maximum
            // to 1200, and the runner's next frame follows.
            EXPECT_EQ(e.link.frames, (Frames{"S00OPMR000", "S00XAB0005", "S00MDNR001"}));
            EXPECT_EQ(e.frameTimesFrom(1000), (Times{0, 0, 60}));
            EXPECT_EQ(e.parameters.outputMaxY(), 1200);
        } else {
            // Top-left X of output 1 ends the model query by itself, so the held reply changes
            // nothing and no further frame follows.
            EXPECT_EQ(e.link.frames, (Frames{"S00OPMR000", "S00XAA0005"}));
            EXPECT_EQ(e.parameters.outputMaxY(), 1080);
            EXPECT_EQ(e.runner.sequence(), SequenceRunner::Sequence::None);
        }
    }
}

TEST_F(Live, ValuesChangedBeforeRealTimeEndsStillGoOut)
{
    e.parameters.setValue(TLX2, 5);
    e.parameters.setValue(param::WRH, 150);
    after(20);
    e.live.setRealTime(false);
    e.parameters.setValue(param::LT, 450);
    after(200);
    // Values changed while real time was on are still sent after it ends. LT, changed afterwards,
    // is not.
    EXPECT_EQ(e.link.frames, (Frames{"S00XBB0005", "S00HRB+150"}));
}

TEST_F(Live, ASendErrorDropsWhatWaitsAndIsReported)
{
    e.parameters.setValue(TLX2, 5);
    e.parameters.setValue(param::WRH, 150);
    e.parameters.setValue(param::LT, 450);
    // The first frame has already gone out, so the failure hits the send at 60. That send and the
    // waiting LT are dropped, and the failure is reported after the idle entry.
    e.link.failNextSend = QStringLiteral("Port Not Open");
    after(200);
    EXPECT_EQ(e.link.frames, Frames{"S00XBB0005"});
    EXPECT_EQ(log.entries, (Log{"live busy @0", "live idle @60", "live failed Port Not Open @60"}));

    e.parameters.setValue(param::LT, 451);  // the next change goes out again
    after(100);
    // The failure does not stop later changes from being sent.
    EXPECT_EQ(e.link.frames.back(), "S00MLT+451");
}

TEST_F(Live, ClosingTheLinkDropsWhatWaitsAndTheRepliesHeldMeanwhile)
{
    e.runner.startModelQuery();
    e.parameters.setValue(TLX2, 5);
    e.parameters.setValue(param::WRH, 150);
    after(10);
    e.link.reply("S00OPM+000");
    after(10);
    // Closing at 20 drops the waiting WRH and the reply held since 10, so the maximum stays 1920
    // and no timer is left.
    e.link.close();
    after(1000);
    EXPECT_EQ(e.link.frames, (Frames{"S00OPMR000", "S00XBB0005"}));
    EXPECT_EQ(e.parameters.outputMaxX(), 1920);
    EXPECT_EQ(log.entries, (Log{"live busy @0", "live idle @20"}));
    EXPECT_EQ(e.clock.activeTimers(), 0);
}

}  // namespace
