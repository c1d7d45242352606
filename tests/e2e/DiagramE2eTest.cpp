// Dragging a corner on the diagram in real-time mode against the processor
// simulator over TCP on 127.0.0.1: the processor gets what the corner's slider
// moved through the same values would have sent it, and the final position.

#include "SimulatorFixture.h"

#include "gui/DiagramWindow.h"
#include "gui/diagram/DiagramView.h"
#include "support/gui/UserInput.h"

#include <QCheckBox>
#include <QScrollBar>

#include <string>
#include <vector>

using namespace korvane;
using namespace korvane::test;

namespace {

class DiagramE2e : public SimulatorFixture {
protected:
    void SetUp() override
    {
        startTcp();
        ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Tcp));
        w->find<QRadioButton>("slot2Radio")->click();  // 'B'
        w->ui().realTimeBox->click();
        ASSERT_TRUE(w->processor().realTime());
        w->ui().diagramBox->click();
        sim.clearRecords();
    }

    DiagramView& view() { return w->window().diagramWindow().view(); }
    // Every live command has gone out and the processor has answered the last one.
    bool settled(int expectedX)
    {
        return !w->processor().live().isBusy() && sim.corner('B', 'D', 'X') == expectedX;
    }
};

TEST_F(DiagramE2e, ADragInRealTimeSendsWhatItsSliderWouldAndEndsAtTheFinalPosition)
{
    // At the start every output's top-left corner lies at 0, 0; TV4's handle lies on
    // top. It goes right in ten moves of the mouse, with snapping held off.
    const CornerHandle handle{4, true};
    std::vector<int> targets;  // the X of each position the drag asked for
    QObject::connect(&view(), &DiagramView::dragged, &view(),
                     [&](CornerHandle, DiagramPoint target) { targets.push_back(target.x); });
    const QPointF from = view().handlePoint(handle);
    std::vector<QPointF> path;
    for (int step = 1; step <= 10; ++step)
        path.push_back(from + QPointF(10.0 * step, 0));
    dragMouse(view(), from, path, Qt::AltModifier);
    ASSERT_EQ(targets.size(), 10u);
    const int finalX = targets.back();
    EXPECT_EQ(finalX, 420);
    EXPECT_EQ(w->ui().topLeftX4Slider->value(), finalX);

    // Once the mouse is let go, one live-command wait brings the final position.
    ASSERT_TRUE(until([&] { return settled(finalX); })) << "final position not sent";
    const std::vector<std::string> dragged = sim.frameTexts();
    EXPECT_EQ(dragged.back(), "S00XBD0420");
    EXPECT_EQ(dragged.size(), 2u) << "the first move at once, then the latest one: no backlog";

    // The slider, back at the start and moved through the same positions.
    w->ui().topLeftX4Slider->setValue(0);
    ASSERT_TRUE(until([&] { return settled(0); }));
    sim.clearRecords();
    for (int x : targets)
        w->ui().topLeftX4Slider->setValue(x);
    ASSERT_TRUE(until([&] { return settled(finalX); }));
    EXPECT_EQ(sim.frameTexts(), dragged);
    EXPECT_EQ(sim.corner('B', 'D', 'Y'), 0);
    EXPECT_TRUE(w->dialogs.messages.empty());
}

}  // namespace
