// The alignment parameters against the processor simulator, over TCP, over a
// pseudo-terminal and over USB (where /dev/uhid exists): writing the values into a
// memory slot, reading them back, slots that keep their own values, a processor that
// stops answering in the middle of a sequence, one that answers with bytes that
// are no reply, profile commands and live commands in real-time mode.

#include "core/params/ParameterTable.h"
#include "SimulatorFixture.h"
#include "SliderValues.h"
#include "gui/ParameterControls.h"

#include <array>
#include <string>

using namespace korvane;
using namespace korvane::test;

namespace {


// Two full parameter sets, every value different from its start value and from the
// other set; loop range 10 travels as ':' on the wire.
constexpr Values SetA = {101, 51, 1801, 11, 202, 62, 1702, 22, 303, 73, 1603, 33, 404, 84, 1504, 44,
                         130, 70, 33, 66, 10, 450};
constexpr Values SetB = {5, 6, 1905, 7, 15, 16, 1915, 17, 25, 26, 1895, 27, 35, 36, 1900, 37,
                         180, 40, 90, 10, 3, 120};

class ParamsE2e : public SimulatorFixture, public ::testing::WithParamInterface<SimLink> {
protected:
    void SetUp() override
    {
        if (GetParam() == SimLink::Usb)
            SKIP_WITHOUT_UHID();
        start(GetParam());
        controls = std::make_unique<ParameterControls>(w->window());
        ASSERT_NO_FATAL_FAILURE(connectAndQuery(GetParam()));
        sim.clearRecords();
    }

    // The values as the sliders show them.
    Values sliders() const { return sliderValues(*controls); }
    // Moves every slider, as the user would.
    void setSliders(const Values& values)
    {
        moveSliders(*controls, values);
        ASSERT_EQ(sliders(), values);
        ASSERT_EQ(w->processor().parameters().values(), values);
    }

    // The simulator's store for a slot, in the parameters' order (the loop values
    // belong to no slot).
    Values stored(char slot) const
    {
        Values values{};
        for (int p = 0; p < CornerParamCount; ++p)
            values[p] = sim.corner(slot, char('A' + Params[p].output - 1), cornerLetter(Params[p].kind));
        values[param::WRH] = sim.warp(slot, "HR");
        values[param::WRV] = sim.warp(slot, "VR");
        values[param::WPH] = sim.warp(slot, "HP");
        values[param::WPV] = sim.warp(slot, "VP");
        values[param::LR] = sim.loopRange();
        values[param::LT] = sim.loopTime();
        return values;
    }

    // Presses a button that starts a sequence and runs the event loop to its end.
    void runSequence(QPushButton* button)
    {
        ASSERT_TRUE(button->isEnabled());
        button->click();
        ASSERT_TRUE(w->processor().runner().isBusy());
        ASSERT_FALSE(w->ui().waitPanel->isHidden());
        ASSERT_TRUE(until([&] { return sequenceIdle(); })) << "sequence stuck";
        EXPECT_TRUE(w->ui().waitPanel->isHidden());
        EXPECT_FALSE(w->clock.armedFor(2000)) << "no reply time-out left running";
    }
    void write() { runSequence(w->ui().writeButton); }
    void readBack() { runSequence(w->ui().readButton); }

    void selectSlot(const char* button) { w->find<QRadioButton>(button)->click(); }

    // Runs the event loop until the reply to the frame just sent (an echo) has been
    // taken in, so that it cannot be mistaken for the answer to a later frame.
    bool echoTakenIn(const std::string& frame)
    {
        return until([&] { return !replies.empty() && replies.back() == frame; });
    }

    std::unique_ptr<ParameterControls> controls;
};

TEST_P(ParamsE2e, WriteStoresTheValuesAndReadBackBringsThemBack)
{
    setSliders(SetA);
    write();
    EXPECT_EQ(stored('A'), SetA);
    const auto frames = sim.frameTexts();
    ASSERT_EQ(frames.size(), 24u);
    EXPECT_EQ(frames.front(), "S00MMB+001");
    EXPECT_EQ(frames[17], "S00HRA+130");
    EXPECT_EQ(frames[22], "S00MLR+00:");

    setSliders(SetB);
    sim.clearRecords();
    readBack();
    EXPECT_EQ(sliders(), SetA);
    EXPECT_EQ(sim.frameTexts().size(), 22u);
    EXPECT_EQ(w->ui().topRightX1Edit->text(), QStringLiteral("1801"));
    EXPECT_EQ(w->ui().loopRangeLabel->text(), QStringLiteral("10"));
    EXPECT_TRUE(w->dialogs.messages.empty());
}

TEST_P(ParamsE2e, EachMemorySlotKeepsItsOwnValues)
{
    selectSlot("slot3Radio");  // 'C'
    setSliders(SetA);
    write();
    selectSlot("slot10Radio");  // 'J'
    setSliders(SetB);
    write();

    auto corners = [](Values v) {
        std::fill(v.begin() + CornerParamCount, v.end(), 0);
        return v;
    };
    EXPECT_EQ(corners(stored('C')), corners(SetA));
    EXPECT_EQ(corners(stored('J')), corners(SetB));
    EXPECT_EQ(sim.warp('C', "HR"), SetA[param::WRH]);
    EXPECT_EQ(sim.warp('J', "HR"), SetB[param::WRH]);
    EXPECT_EQ(sim.corner('A', 'A', 'X'), 0);  // slot 1 untouched

    selectSlot("slot3Radio");
    readBack();
    Values expected = SetA;
    expected[param::LR] = SetB[param::LR];  // the loop values belong to no slot:
    expected[param::LT] = SetB[param::LT];  // the last write set them
    EXPECT_EQ(sliders(), expected);
    EXPECT_EQ(sim.frameTexts().back(), "S00MLTR000");

    selectSlot("slot10Radio");
    readBack();
    EXPECT_EQ(sliders(), SetB);
}

TEST_P(ParamsE2e, SilentProcessorTimesOutAndALateReplyFinishesTheReadBack)
{
    setSliders(SetA);
    write();
    setSliders(SetB);
    sim.clearRecords();
    replies.clear();

    sim.setSilentAfter(6);  // the seventh request (top-right X of TV2) gets no answer for now
    w->ui().readButton->click();
    ASSERT_TRUE(until([&] { return sim.frames().size() == 7 && replies.size() == 6; }));
    EXPECT_FALSE(sim.frames().back().answered);
    EXPECT_FALSE(w->ui().waitPanel->isHidden());
    EXPECT_TRUE(w->clock.armedFor(2000));
    EXPECT_EQ(controls->slider(param::corner(2, ParamKind::TopLeftY)).value(), SetA[5]);
    EXPECT_EQ(controls->slider(param::corner(2, ParamKind::TopRightX)).value(), SetB[6]);

    // The two seconds are not waited for: the reply time-out is fired here.
    ASSERT_TRUE(w->clock.fireArmedFor(2000));
    EXPECT_EQ(w->dialogs.messages,
              (std::vector<ShownMessage>{{ShownMessage::Plain, QStringLiteral("Communication Error !!")}}));
    EXPECT_TRUE(w->ui().waitPanel->isHidden());
    // The read-back keeps its place for a late reply.
    EXPECT_EQ(w->processor().runner().sequence(), SequenceRunner::Sequence::ReadBack);

    sim.setSilentAfter(-1);
    ASSERT_EQ(sim.releaseWithheld(), 1);
    ASSERT_TRUE(until([&] { return sequenceIdle(); }));
    EXPECT_EQ(sliders(), SetA);
    EXPECT_EQ(sim.frameTexts().size(), 22u);
    EXPECT_FALSE(w->clock.armedFor(2000));  // no panel: no new time-out
    EXPECT_EQ(w->dialogs.messages.size(), 1u);
}

// A device that answers with bytes that are no reply (the simulator's garbage) is
// taken for a silent one: the values stay and the read ends in the time-out.
TEST_P(ParamsE2e, BytesThatAreNoReplyLeaveTheValuesAndTheReadEndsInTheTimeOut)
{
    setSliders(SetA);
    replies.clear();
    sim.setGarbage(true);
    w->ui().readButton->click();
    ASSERT_TRUE(until([&] { return replies.size() == 1; }));
    runEventLoopFor(50);
    EXPECT_EQ(sim.frameTexts(), std::vector<std::string>{"S00XAAR000"});
    EXPECT_EQ(sliders(), SetA);
    EXPECT_FALSE(w->ui().waitPanel->isHidden());

    ASSERT_TRUE(w->clock.fireArmedFor(2000));
    EXPECT_EQ(w->dialogs.messages,
              (std::vector<ShownMessage>{{ShownMessage::Plain, QStringLiteral("Communication Error !!")}}));
    EXPECT_TRUE(w->ui().waitPanel->isHidden());
    EXPECT_EQ(sliders(), SetA);
}

TEST_P(ParamsE2e, ProfileSaveAndLoadReachTheProcessor)
{
    setSliders(SetA);
    write();
    w->ui().profile3Radio->click();
    sim.clearRecords();
    w->ui().saveProfileButton->click();
    ASSERT_TRUE(echoTakenIn("S00PFX+002"));
    EXPECT_EQ(w->processor().runner().sequence(), SequenceRunner::Sequence::None);  // the answer is ignored

    setSliders(SetB);
    write();
    ASSERT_EQ(stored('A'), SetB);

    sim.clearRecords();
    w->ui().loadProfileButton->click();  // the processor takes profile 3 back
    ASSERT_TRUE(echoTakenIn("S00PFL+002"));
    EXPECT_EQ(sim.frameTexts(), std::vector<std::string>{"S00PFL+002"});
    EXPECT_EQ(stored('A'), SetA);
    EXPECT_EQ(sliders(), SetB);  // loading a profile does not touch the values

    readBack();
    EXPECT_EQ(sliders(), SetA);
}

TEST_P(ParamsE2e, RealTimeModeSendsEachChangeAtOnce)
{
    selectSlot("slot2Radio");  // 'B'
    w->ui().realTimeBox->click();
    ASSERT_TRUE(w->ui().realTimeBox->isChecked());
    EXPECT_FALSE(w->ui().writeButton->isEnabled());

    // Each change goes out at once; its answer is awaited here only so that the
    // serial link delivers the answers one by one.
    auto live = [&](auto change, const std::string& frame) {
        change();
        ASSERT_TRUE(echoTakenIn(frame)) << frame;
    };
    live([&] { w->ui().topLeftY2Slider->setValue(300); }, "S00YBB0300");
    live([&] { w->ui().warpRatioVSlider->setValue(150); }, "S00VRB+150");
    live([&] { w->ui().loopRangeSlider->setValue(10); }, "S00MLR+00:");
    live([&] { w->ui().loopTimeEdit->setText(QStringLiteral("45")); }, "S00MLT+045");
    live([&] { w->ui().topLeftX1Slider->setValue(640); }, "S00XBA0640");

    EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00YBB0300", "S00VRB+150", "S00MLR+00:", "S00MLT+045",
                                                          "S00XBA0640"}));
    EXPECT_EQ(sim.corner('B', 'B', 'Y'), 300);
    EXPECT_EQ(sim.warp('B', "VR"), 150);
    EXPECT_EQ(sim.loopRange(), 10);
    EXPECT_EQ(sim.loopTime(), 45);
    EXPECT_EQ(sim.corner('B', 'A', 'X'), 640);
    EXPECT_EQ(sim.corner('A', 'B', 'Y'), 0);  // slot 1 untouched

    // The answers were taken in and ignored: no value moved.
    EXPECT_EQ(w->processor().runner().sequence(), SequenceRunner::Sequence::None);
    EXPECT_EQ(w->processor().parameters().value(param::LT), 45);
    EXPECT_TRUE(w->ui().waitPanel->isHidden());
    EXPECT_TRUE(w->dialogs.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Links, ParamsE2e, ::testing::Values(SimLink::Tcp, SimLink::Pty, SimLink::Usb),
                         simLinkTestName);

}  // namespace
