// Editing on the diagram with the user's hands: dragging and nudging the corner
// handles, Tab's round of the handles in use, snapping, zoom, the history, the lock
// while an operation runs, the handles' accessible objects, and the window's size,
// place and view kept between runs.

#include "WindowTestSupport.h"
#include "diagram/DiagramTestUtil.h"

#include "gui/DiagramWindow.h"
#include "gui/diagram/DiagramView.h"
#include "support/gui/UserInput.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QScreen>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace korvane::test {
namespace {

constexpr CornerHandle Tv1TopLeft{1, true}, Tv1TopRight{1, false}, Tv2TopLeft{2, true}, Tv3TopLeft{3, true},
    Tv4TopRight{4, false};
// Output pixels per view pixel at zoom 1.
constexpr double UnitsPerPixel = 4.2;

// Four outputs side by side and one above the other, apart from each other and
// from the edges of the output area.
const std::array<OutputTopCorners, 4> Spread = {{
    {{100, 100}, {900, 100}},
    {{1000, 100}, {1800, 100}},
    {{100, 600}, {900, 600}},
    {{1000, 600}, {1800, 600}},
}};

class DiagramEditing : public ::testing::Test {
protected:
    DiagramEditing()
    {
        spread();
        w.ui().diagramBox->click();
        window().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));
        view().setFocus();
    }

    DiagramWindow& window() { return w.window().diagramWindow(); }
    DiagramView& view() { return window().view(); }
    ParameterSet& parameters() { return w.processor().parameters(); }
    ParameterHistory& history() { return w.window().history(); }

    void spread()
    {
        for (int n = 1; n <= 4; ++n) {
            setCorner({n, true}, Spread[n - 1].topLeft);
            setCorner({n, false}, Spread[n - 1].topRight);
        }
    }
    void setCorner(CornerHandle handle, DiagramPoint at)
    {
        parameters().setValue(handleParamX(handle), at.x);
        parameters().setValue(handleParamY(handle), at.y);
    }
    DiagramPoint corner(CornerHandle handle)
    {
        return {parameters().value(handleParamX(handle)), parameters().value(handleParamY(handle))};
    }
    QPointF at(CornerHandle handle) { return view().handlePoint(handle); }
    // Takes the handle and moves the pointer by `by` view pixels in four moves.
    void drag(CornerHandle handle, QPointF by, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF from = at(handle);
        dragMouse(view(), from, {from + by / 4, from + by / 2, from + by * 3 / 4, from + by}, modifiers);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&view(), key, modifiers); }

    TestWindow w;
};

TEST_F(DiagramEditing, DraggingAHandleMovesItsCornerAndTheSlidersAndBoxesFollow)
{
    drag(Tv2TopLeft, {100, 50});

    EXPECT_EQ(corner(Tv2TopLeft), (DiagramPoint{1000 + 420, 100 + 210}));
    EXPECT_EQ(w.ui().topLeftX2Slider->value(), 1420);
    EXPECT_EQ(w.ui().topLeftY2Edit->text(), QStringLiteral("310"));
    EXPECT_EQ(view().selected(), Tv2TopLeft);
    // The drawing follows: the handle and the outline's corner lie at the new place.
    EXPECT_EQ(view().corners().position(Tv2TopLeft), (DiagramPoint{1420, 310}));
    EXPECT_TRUE(colourNear(view().picture(), diagramToImage({1420, 310}, DiagramImageSize), OutputColours[1]));
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(DiagramEditing, ShiftKeepsTheMoveOnOneAxis)
{
    struct Case {
        CornerHandle handle;
        QPointF by;
        DiagramPoint expected;
    };
    const Case cases[] = {
        {Tv2TopLeft, {100, 8}, {1420, 100}},  // mostly across: Y stays
        {Tv3TopLeft, {6, -60}, {100, 348}},   // mostly up: X stays
    };
    for (const Case& c : cases) {
        drag(c.handle, c.by, Qt::ShiftModifier);
        EXPECT_EQ(corner(c.handle), c.expected) << handleName(c.handle).toStdString();
    }
}

TEST_F(DiagramEditing, ArrowsNudgeTheSelectedCornerByOneOrTenPixels)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        DiagramPoint expected;
    };
    const Case cases[] = {
        {Qt::Key_Right, Qt::NoModifier, {101, 100}}, {Qt::Key_Left, Qt::NoModifier, {99, 100}},
        {Qt::Key_Down, Qt::NoModifier, {100, 101}},  {Qt::Key_Up, Qt::NoModifier, {100, 99}},
        {Qt::Key_Right, Qt::ShiftModifier, {110, 100}}, {Qt::Key_Up, Qt::ShiftModifier, {100, 90}},
    };
    clickMouse(view(), at(Tv1TopLeft));
    ASSERT_EQ(view().selected(), Tv1TopLeft);
    for (const Case& c : cases) {
        setCorner(Tv1TopLeft, {100, 100});
        key(c.key, c.modifiers);
        EXPECT_EQ(corner(Tv1TopLeft), c.expected) << c.key << " " << c.modifiers;
    }

    // Escape clears the selection; arrows then move nothing.
    key(Qt::Key_Escape);
    EXPECT_EQ(view().selected(), std::nullopt);
    setCorner(Tv1TopLeft, {100, 100});
    key(Qt::Key_Right);
    EXPECT_EQ(corner(Tv1TopLeft), (DiagramPoint{100, 100}));
}

TEST_F(DiagramEditing, TabGoesRoundTheHandlesInUse)
{
    auto round = [&](Qt::Key key, Qt::KeyboardModifiers modifiers, int presses) {
        std::vector<CornerHandle> visited;
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(&view(), key, modifiers);
            visited.push_back(*view().selected());
        }
        return visited;
    };
    std::vector<CornerHandle> all;
    for (int index = 0; index < CornerHandleCount; ++index)
        all.push_back(handleAtIndex(index));
    all.push_back(handleAtIndex(0));  // and round again
    EXPECT_EQ(round(Qt::Key_Tab, Qt::NoModifier, 9), all);
    EXPECT_TRUE(view().hasFocus()) << "Tab stays in the diagram";
    EXPECT_EQ(round(Qt::Key_Backtab, Qt::ShiftModifier, 2), (std::vector<CornerHandle>{Tv4TopRight, {4, true}}));

    // A top-right corner that follows its top-left one in shift mode takes no turn.
    view().select(std::nullopt);
    w.ui().tv1ShiftModeBox->click();
    EXPECT_EQ(round(Qt::Key_Tab, Qt::NoModifier, 2), (std::vector<CornerHandle>{Tv1TopLeft, Tv2TopLeft}));

    // In single-output mode only TV1 shows handles.
    w.ui().tv1ShiftModeBox->click();
    parameters().setSingleOutputMode(true);
    EXPECT_EQ(view().corners().shownHandles(), (std::vector<CornerHandle>{Tv1TopLeft, Tv1TopRight}));
    EXPECT_EQ(round(Qt::Key_Tab, Qt::NoModifier, 3), (std::vector<CornerHandle>{Tv1TopLeft, Tv1TopRight, Tv1TopLeft}));
}

TEST_F(DiagramEditing, ShiftModeMovesTheTopRightCornerAlongAndHoldsItsHandle)
{
    w.ui().tv1ShiftModeBox->click();
    drag(Tv1TopLeft, {100, 0}, Qt::AltModifier);
    EXPECT_EQ(corner(Tv1TopLeft), (DiagramPoint{520, 100}));
    EXPECT_EQ(corner(Tv1TopRight), (DiagramPoint{1320, 100}));

    // The top-right handle follows and takes no drag of its own, as its sliders take none.
    EXPECT_FALSE(view().corners().isMovable(Tv1TopRight));
    drag(Tv1TopRight, {-50, 20});
    EXPECT_EQ(corner(Tv1TopRight), (DiagramPoint{1320, 100}));

    // Moves that would take the top-right corner out of range are refused: the drag
    // (by 210 output pixels a move) ends where its last accepted move took it.
    drag(Tv1TopLeft, {200, 0}, Qt::AltModifier);
    EXPECT_EQ(corner(Tv1TopLeft), (DiagramPoint{940, 100}));
    EXPECT_EQ(corner(Tv1TopRight), (DiagramPoint{1740, 100}));
}

TEST_F(DiagramEditing, CornersStayInTheRangeTheResolutionQueryGave)
{
    AnsweringDevice device(w);
    device.memory["OPM"] = 0;    // 1280 x 720
    device.memory["MDN"] = 105;  // one output, which takes the resolution asked for
    openSerialLinkAndQuery(w, device);
    ASSERT_EQ(w.ui().topRightX1Slider->maximum(), 1280);
    ASSERT_EQ(corner(Tv1TopRight), (DiagramPoint{900, 100}));

    drag(Tv1TopRight, {200, 0}, Qt::AltModifier);
    EXPECT_EQ(corner(Tv1TopRight), (DiagramPoint{1280, 100}));
    drag(Tv1TopLeft, {0, 300}, Qt::AltModifier);
    EXPECT_EQ(corner(Tv1TopLeft), (DiagramPoint{100, 720}));
    drag(Tv1TopLeft, {-100, 0}, Qt::AltModifier);
    EXPECT_EQ(corner(Tv1TopLeft), (DiagramPoint{0, 720}));

    // A nudge at the edge of the range moves nothing and records nothing.
    const std::size_t steps = history().undoCount();
    key(Qt::Key_Down);
    key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(corner(Tv1TopLeft), (DiagramPoint{0, 720}));
    EXPECT_EQ(history().undoCount(), steps);
}

TEST_F(DiagramEditing, ADraggedCornerSnapsToCornersAndEdgesUnlessAltIsHeld)
{
    struct Case {
        CornerHandle handle;
        DiagramPoint towards;  // where the pointer takes the corner, in output pixels
        Qt::KeyboardModifiers modifiers;
        DiagramPoint expected;
    };
    const Case cases[] = {
        // Near TV1's top-right corner: onto it.
        {Tv2TopLeft, {908, 104}, Qt::NoModifier, {900, 100}},
        {Tv2TopLeft, {908, 104}, Qt::AltModifier, {908, 104}},
        // Near TV1's bottom-left corner (100, 550): onto it, so TV3 sits right below TV1.
        {Tv3TopLeft, {95, 560}, Qt::NoModifier, {100, 550}},
        // Near the right edge of the output area: onto the edge, Y as it goes.
        {Tv4TopRight, {1910, 640}, Qt::NoModifier, {1920, 640}},
        {Tv4TopRight, {1910, 640}, Qt::AltModifier, {1910, 640}},
        // Too far from anything: where the pointer is.
        {Tv2TopLeft, {960, 200}, Qt::NoModifier, {960, 200}},
    };
    for (const Case& c : cases) {
        spread();
        const DiagramPoint from = corner(c.handle);
        const QPointF by(double(c.towards.x - from.x) / UnitsPerPixel, double(c.towards.y - from.y) / UnitsPerPixel);
        drag(c.handle, by, c.modifiers);
        EXPECT_EQ(corner(c.handle), c.expected)
            << handleName(c.handle).toStdString() << " towards " << c.towards.x << "," << c.towards.y;
    }
}

TEST_F(DiagramEditing, ZoomKeepsTheCornerUnderThePointerAndCtrl0BringsBackTheDefaultDrawing)
{
    const QPointF pointer = at(Tv2TopLeft);
    turnWheel(view(), pointer, 2, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view().zoom(), 1.25 * 1.25);
    EXPECT_NEAR(at(Tv2TopLeft).x(), pointer.x(), 1e-9);
    EXPECT_NEAR(at(Tv2TopLeft).y(), pointer.y(), 1e-9);

    // Zoomed in, the corner still follows the pointer in output pixels.
    drag(Tv2TopLeft, {100, 0}, Qt::AltModifier);
    EXPECT_EQ(corner(Tv2TopLeft), (DiagramPoint{1000 + 269, 100}));  // 420 / 1.5625 = 268.8

    key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view().zoom(), 1.25);
    key(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view().zoom(), 1.25 * 1.25);

    // Larger, zoomed and panned: Ctrl+0 brings back the default size and scale,
    // where the drawing is the diagram's default one pixel for pixel.
    window().resize(700, 420);
    turnWheel(view(), {50, 50}, -3);
    ASSERT_NE(view().pan(), QPointF());
    key(Qt::Key_Escape);  // no selection drawn over the comparison
    key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(window().size(), DiagramWindow::DefaultSize);
    EXPECT_EQ(view().size(), DiagramImageSize);
    EXPECT_EQ(view().zoom(), 1.0);
    EXPECT_EQ(view().pan(), QPointF());

    QImage expected(DiagramImageSize, QImage::Format_RGB32);
    std::array<OutputTopCorners, 4> outputs = Spread;
    outputs[1].topLeft = {1269, 100};
    renderLayoutDiagram(expected, outputs, false);
    EXPECT_EQ(view().picture(), expected);
    EXPECT_EQ(pixelsDifferingOutsideOverlay(view(), expected), 0);
}

TEST_F(DiagramEditing, UndoTakesBackAWholeDragOrABurstOfNudgesInOneStep)
{
    QAction* undo = w.find<QAction>("undoAction");
    QAction* redo = w.find<QAction>("redoAction");
    ASSERT_TRUE(undo && redo);
    const std::size_t before = history().undoCount();

    drag(Tv2TopLeft, {100, 50});
    ASSERT_EQ(corner(Tv2TopLeft), (DiagramPoint{1420, 310}));
    EXPECT_EQ(history().undoCount(), before + 1);
    undo->trigger();
    EXPECT_EQ(corner(Tv2TopLeft), (DiagramPoint{1000, 100}));
    redo->trigger();
    EXPECT_EQ(corner(Tv2TopLeft), (DiagramPoint{1420, 310}));

    // Three nudges of one handle: one step; the next handle's nudges: another.
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(corner(Tv2TopLeft), (DiagramPoint{1422, 320}));
    key(Qt::Key_Tab);
    ASSERT_EQ(view().selected(), (CornerHandle{2, false}));
    key(Qt::Key_Left);
    EXPECT_EQ(history().undoCount(), before + 3);

    // Ctrl+Z in the diagram window undoes as it does in the main window.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(corner({2, false}), (DiagramPoint{1800, 100}));
    EXPECT_EQ(corner(Tv2TopLeft), (DiagramPoint{1422, 320}));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(corner(Tv2TopLeft), (DiagramPoint{1420, 310}));
}

TEST_F(DiagramEditing, HandlesDoNotMoveWhileAReadBackRuns)
{
    AnsweringDevice device(w);
    openSerialLinkAndQuery(w, device);
    w.ui().readButton->click();
    ASSERT_TRUE(w.processor().runner().isBusy());

    EXPECT_TRUE(view().isLocked());
    drag(Tv2TopLeft, {100, 50});
    clickMouse(view(), at(Tv3TopLeft));
    key(Qt::Key_Right);
    EXPECT_EQ(corner(Tv3TopLeft), Spread[2].topLeft);
    EXPECT_EQ(w.processor().runner().sequence(), SequenceRunner::Sequence::ReadBack);

    device.answerAll();
    ASSERT_FALSE(w.processor().runner().isBusy());
    EXPECT_FALSE(view().isLocked());
    const DiagramPoint read = corner(Tv3TopLeft);
    key(Qt::Key_Right);
    EXPECT_EQ(corner(Tv3TopLeft), (DiagramPoint{read.x + 1, read.y}));
}

TEST_F(DiagramEditing, EachHandleIsAnAccessibleObjectNamedLikeItsSliders)
{
    QAccessibleInterface* diagram = QAccessible::queryAccessibleInterface(&view());
    ASSERT_TRUE(diagram);
    EXPECT_EQ(diagram->text(QAccessible::Name), QStringLiteral("Layout diagram"));
    ASSERT_EQ(diagram->childCount(), 8);
    QAccessibleInterface* tv2 = diagram->child(2);
    EXPECT_EQ(tv2->text(QAccessible::Name), QStringLiteral("TV2 top-left"));
    EXPECT_EQ(tv2->text(QAccessible::Name), w.ui().topLeftX2Slider->accessibleName().chopped(2));
    EXPECT_EQ(tv2->text(QAccessible::Value), QStringLiteral("1000, 100"));
    EXPECT_EQ(tv2->parent(), diagram);
    EXPECT_EQ(diagram->indexOfChild(tv2), 2);

    // Automation moves it by its value, as one step of the history.
    const std::size_t before = history().undoCount();
    tv2->setText(QAccessible::Value, QStringLiteral("1200, 300"));
    EXPECT_EQ(corner(Tv2TopLeft), (DiagramPoint{1200, 300}));
    EXPECT_EQ(tv2->text(QAccessible::Value), QStringLiteral("1200, 300"));
    EXPECT_EQ(history().undoCount(), before + 1);

    // Selected in the focused view, it has the focus.
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    EXPECT_TRUE(tv2->state().focused);
    EXPECT_EQ(diagram->focusChild(), tv2);

    parameters().setSingleOutputMode(true);
    EXPECT_EQ(diagram->childCount(), 2);
    EXPECT_EQ(diagram->child(1)->text(QAccessible::Name), QStringLiteral("TV1 top-right"));
}

// The window opens where it was left, moved fully onto its screen when that place
// is off it, and keeps its size, zoom and pan for the next run.
TEST(DiagramWindowPlacement, RemembersItsViewAndOpensFullyOnItsScreen)
{
    QTemporaryDir settingsDir;
    TestWindow::Options options;
    options.userSettingsFile = settingsDir.filePath(QStringLiteral("user.conf"));
    {
        TestWindow w(options);
        DiagramWindow& diagram = w.window().diagramWindow();
        w.ui().diagramBox->click();
        diagram.move(20, 30);
        diagram.resize(640, 360);
        turnWheel(diagram.view(), {100, 80}, 1, Qt::ControlModifier);
        w.ui().diagramBox->click();  // hidden: remembered
    }
    {
        TestWindow w(options);
        DiagramWindow& diagram = w.window().diagramWindow();
        w.ui().diagramBox->click();
        EXPECT_EQ(diagram.pos(), QPoint(20, 30));
        EXPECT_EQ(diagram.size(), QSize(640, 360));
        EXPECT_DOUBLE_EQ(diagram.view().zoom(), 1.25);
        EXPECT_EQ(diagram.view().pan(), QPointF(100, 80) - QPointF(100, 80) * 1.25);

        // Left off the screen (a screen that is gone): shown fully on the one it is nearest.
        diagram.close();
        const QRect screen = diagram.screen()->availableGeometry();
        diagram.move(screen.right() - 100, screen.bottom() + 500);
        w.ui().diagramBox->click();
        EXPECT_TRUE(screen.contains(diagram.frameGeometry()));
        EXPECT_EQ(diagram.size(), QSize(640, 360));
    }
}

}  // namespace
}  // namespace korvane::test
