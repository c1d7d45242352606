// Undo and redo in real-time mode against the processor simulator, over TCP and a
// pseudo-terminal: undo sends the frames the user's own move back would send, a
// drag goes back in one step, and a read-back leaves nothing to undo.

#include "core/link/TraceSink.h"
#include "core/params/ParameterTable.h"
#include "SimulatorFixture.h"
#include "gui/ParameterControls.h"
#include "support/gui/UserInput.h"

#include <QCheckBox>
#include <QPushButton>

#include <atomic>
#include <string>
#include <vector>

using namespace korvane;
using namespace korvane::test;

namespace {

using Frames = std::vector<std::string>;

// Counts the frames the window sends.
struct SentFrames : TraceSink {
    // Only frames the window sends are counted; framesOf compares the count against the frames the
    // simulator has read to know when an action's output has all arrived.
    void record(const TraceRecord& record) override
    {
        if (record.direction == TraceDirection::Sent && record.kind == TraceKind::Frame)
            ++count;
    }
    std::atomic<std::size_t> count{0};
};

class UndoE2e : public SimulatorFixture, public ::testing::WithParamInterface<SimLink> {
protected:
    // The trace sink is set only after the model query has been answered, so the query's own
    // frames are never counted.
    void SetUp() override
    {
        start(GetParam());
        controls = std::make_unique<ParameterControls>(w->window());
        ASSERT_NO_FATAL_FAILURE(showActive(w->window()));
        ASSERT_NO_FATAL_FAILURE(connectAndQuery(GetParam()));
        w->processor().setTraceSink(&sent);
    }
    // The fixture's own members are destroyed before the base's window, so the sink is detached
    // first to keep the processor from holding a pointer to a destroyed counter.
    void TearDown() override
    {
        if (w)
            w->processor().setTraceSink(nullptr);
    }

    // Checks the processor's state, not just the box, since the tests depend on live sending being
    // on.
    void realTimeOn()
    {
        w->ui().realTimeBox->click();
        ASSERT_TRUE(w->processor().realTime());
    }
    // What action sent, once the simulator has read it all.
    Frames framesOf(const std::function<void()>& action)
    {
        // The simulator's records are cleared and the sent count noted before the action runs. For
        // example, with 5 sent before and 4 sent by the action, the wait ends once the live sender
        // is idle and the simulator holds exactly 4 frames.
        sim.clearRecords();
        const std::size_t before = sent.count;
        action();
        // The simulator has read every frame sent. (The serial link may hold answers
        // back until more bytes come; they are of no interest.)
        EXPECT_TRUE(until([&] {
            const std::size_t frames = sent.count - before;
            return !w->processor().live().isBusy() && sim.frameTexts().size() == frames;
        })) << "frames not read: " << sim.frameTexts().size() << " of " << sent.count - before;
        return sim.frameTexts();
    }
    void key(QWidget& widget, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Focus is set first so that a later undo or redo, which goes to the focused widget,
        // reaches this slider.
        widget.setFocus();
        pressKey(widget, k, modifiers);
    }
    // Undo and redo press their keys on whichever widget has focus, so a slider must have been
    // focused before.
    void undo() { pressKey(*QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier); }
    void redo() { pressKey(*QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier); }

    std::unique_ptr<ParameterControls> controls;
    SentFrames sent;
};

TEST_P(UndoE2e, UndoSendsWhatTheUsersMoveBackWouldSendAndRedoWhatTheMoveSent)
{
    constexpr int TLX2 = param::corner(2, ParamKind::TopLeftX);
    constexpr int TRX2 = param::corner(2, ParamKind::TopRightX);
    // Set before real time is on, so nothing is sent. With shift mode on, one step of TV2's
    // top-left X carries its top-right X from 1900 to 1901, which is the U frame in the shift case
    // and the value checked after the loop.
    controls->slider(TRX2).setValue(1900);
    w->ui().tv2ShiftModeBox->click();  // TV2's top-right corner follows its top-left one
    realTimeOn();

    const struct {
        const char* name;
        int param;
        Qt::Key forward;
        Qt::Key back;
        Frames move;
    } cases[] = {
        {"corner", param::corner(1, ParamKind::TopLeftY), Qt::Key_Right, Qt::Key_Left, {"S00YAA0001"}},
        {"warp ratio", param::WRH, Qt::Key_PageUp, Qt::Key_PageDown, {"S00HRA+110"}},
        {"loop range", param::LR, Qt::Key_Up, Qt::Key_Down, {"S00MLR+001"}},
        {"shift move", TLX2, Qt::Key_Right, Qt::Key_Left,
         {"S00MMB+001", "S00UAB1901", "S00MMB+000", "S00XAB0001"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParamSlider& slider = controls->slider(c.param);
        // Each case moves forward, back and forward again. The back move's frames, which are
        // checked only for being non-empty, become what undo must send.
        const Frames move = framesOf([&] { key(slider, c.forward); });
        ASSERT_EQ(move, c.move);
        const Frames back = framesOf([&] { key(slider, c.back); });
        ASSERT_FALSE(back.empty());
        // The second forward move must match the first, so undo and redo are compared against the
        // same state.
        ASSERT_EQ(framesOf([&] { key(slider, c.forward); }), move);
        const auto moved = w->processor().parameters().values();

        EXPECT_EQ(framesOf([&] { undo(); }), back);
        EXPECT_EQ(framesOf([&] { redo(); }), move);
        EXPECT_EQ(w->processor().parameters().values(), moved);
    }
    EXPECT_EQ(sim.corner('A', 'B', 'U'), 1901);
    EXPECT_TRUE(w->dialogs.messages.empty());
}

TEST_P(UndoE2e, ADragGoesBackInOneStep)
{
    constexpr int TLY1 = param::corner(1, ParamKind::TopLeftY);
    realTimeOn();
    ParamSlider& slider = *w->ui().topLeftY1Slider;
    slider.setFocus();
    std::vector<int> positions;
    // The drag's positions are returned so the last frame can be matched against where the thumb
    // ended.
    const Frames dragged = framesOf([&] { positions = dragThumb(slider, {6, 12, 18, 24}); });
    ASSERT_GE(dragged.size(), 2u) << "a drag sends its positions";
    // A non-zero end keeps the undo frame back to 0 distinct from the drag's last frame.
    ASSERT_NE(positions.back(), 0);
    EXPECT_EQ(dragged.back(), "S00YAA" + QStringLiteral("%1").arg(positions.back(), 4, 10, QLatin1Char('0')).toStdString());

    EXPECT_EQ(framesOf([&] { undo(); }), Frames{"S00YAA0000"});
    EXPECT_EQ(w->processor().parameters().value(TLY1), 0);
    EXPECT_EQ(w->ui().topLeftY1Edit->text(), "0");
    EXPECT_EQ(sim.corner('A', 'A', 'Y'), 0);
    EXPECT_TRUE(framesOf([&] { undo(); }).empty()) << "the drag was the only step";
}

TEST_P(UndoE2e, AfterAReadBackNothingIsUndone)
{
    // Real time is still off here, so these keys send nothing. Two PageUps and one Right bring the
    // value to 71.
    for (Qt::Key k : {Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_Right})
        key(*w->ui().warpPositionHSlider, k);
    ASSERT_EQ(w->processor().parameters().value(param::WPH), 71);
    w->ui().readButton->click();
    ASSERT_TRUE(until([&] { return sequenceIdle(); })) << "read-back stuck";
    const auto readBack = w->processor().parameters().values();
    realTimeOn();

    // The read-back replaced the values that had undo steps, so undo sends nothing and leaves the
    // values as read.
    EXPECT_TRUE(framesOf([&] { undo(); }).empty());
    EXPECT_EQ(w->processor().parameters().values(), readBack);
}

INSTANTIATE_TEST_SUITE_P(Links, UndoE2e, ::testing::Values(SimLink::Tcp, SimLink::Pty), simLinkTestName);

}  // namespace
