// The editing rules of the diagram's handles without a widget: which handle the
// pointer takes, snapping and the kept axis, the range, and Tab's order; and where
// a window goes so that all of it is on a screen.

#include "gui/WindowPlacement.h"
#include "gui/diagram/CornerEditing.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

const DiagramMapping Default = DiagramMapping::forImage({480, 270});

CornerLayout startLayout()
{
    CornerLayout layout;
    for (auto& output : layout.corners)
        output = {{0, 0}, {1920, 0}};
    return layout;
}

QPointF imageAt(DiagramPoint point) { return Default.toImage(QPointF(point.x, point.y)); }

TEST(CornerHandles, OfHandlesOnTopOfEachOtherTheSelectedOneIsTakenThenTheOneDrawnLast)
{
    const CornerLayout layout = startLayout();  // every output's corners at the same spots
    const QPointF topLeft = imageAt({0, 0});
    EXPECT_EQ(handleUnder(layout, Default, topLeft, std::nullopt, 6), (CornerHandle{4, true}));
    EXPECT_EQ(handleUnder(layout, Default, topLeft, CornerHandle{2, true}, 6), (CornerHandle{2, true}));
    // A selected handle elsewhere does not pull the pointer to itself.
    EXPECT_EQ(handleUnder(layout, Default, topLeft, CornerHandle{2, false}, 6), (CornerHandle{4, true}));
    EXPECT_EQ(handleUnder(layout, Default, imageAt({1920, 0}) + QPointF(5, -5), std::nullopt, 6),
              (CornerHandle{4, false}));
    EXPECT_EQ(handleUnder(layout, Default, topLeft + QPointF(7, 0), std::nullopt, 6), std::nullopt);

    CornerLayout single = layout;
    single.inUse = {true, false, false, false};
    EXPECT_EQ(handleUnder(single, Default, topLeft, std::nullopt, 6), (CornerHandle{1, true}));
}

TEST(CornerHandles, TabSkipsHandlesThatTakeNoInput)
{
    CornerLayout layout = startLayout();
    layout.movable[handleIndex({2, false})] = false;  // TV2 in shift mode
    EXPECT_EQ(nextHandle(layout, std::nullopt, true), (CornerHandle{1, true}));
    EXPECT_EQ(nextHandle(layout, std::nullopt, false), (CornerHandle{4, false}));
    EXPECT_EQ(nextHandle(layout, CornerHandle{2, true}, true), (CornerHandle{3, true}));
    EXPECT_EQ(nextHandle(layout, CornerHandle{3, true}, false), (CornerHandle{2, true}));
    layout.movable.fill(false);
    EXPECT_EQ(nextHandle(layout, std::nullopt, true), std::nullopt);
}

struct DragCase {
    const char* name;
    CornerHandle handle;
    QPointF by;  // image pixels
    CornerDrag::Options options;
    DiagramPoint expected;
};

class CornerDragTest : public ::testing::TestWithParam<DragCase> {};

TEST_P(CornerDragTest, TheCornerGoesWhereThePointerTakesIt)
{
    // TV1 left half, TV2 right half of the area; TV3 and TV4 out of use.
    CornerLayout layout;
    layout.corners = {{{{0, 0}, {960, 0}}, {{960, 0}, {1920, 0}}, {{0, 0}, {1920, 0}}, {{0, 0}, {1920, 0}}}};
    layout.inUse = {true, true, false, false};
    layout.maxX = 1920;
    layout.maxY = 1080;
    const DragCase& c = GetParam();
    const QPointF press = imageAt(layout.position(c.handle)) + QPointF(2, -1);  // beside the exact corner
    const CornerDrag drag(layout, c.handle, Default, press);
    EXPECT_EQ(drag.target(press + c.by, c.options), c.expected);
}

constexpr CornerDrag::Options Free{false, true, 6}, NoSnap{false, false, 6}, KeepAxis{true, true, 6},
    KeepAxisNoSnap{true, false, 6};

INSTANTIATE_TEST_SUITE_P(
    Cases, CornerDragTest,
    ::testing::Values(
        // 10 image pixels are 42 output pixels at the default scale.
        DragCase{"FollowsThePointerInOutputPixels", {2, true}, {10, 20}, NoSnap, {1002, 84}},
        DragCase{"KeepsItsOffsetFromThePointer", {2, true}, {0, 0}, NoSnap, {960, 0}},
        DragCase{"ShiftKeepsTheLongerAxis", {2, true}, {20, 3}, KeepAxisNoSnap, {1044, 0}},
        DragCase{"ShiftKeepsTheLongerAxisDownwards", {1, false}, {-3, 50}, KeepAxisNoSnap, {960, 210}},
        // TV2's bottom-left corner lies at 960, 540: TV1's top-left corner snaps onto it.
        DragCase{"SnapsOntoAnotherOutputsCorner", {1, true}, {226, 127}, Free, {960, 540}},
        DragCase{"AltHoldsSnappingOff", {1, true}, {226, 127}, NoSnap, {949, 533}},
        DragCase{"SnapsToAnEdgeOnEachAxis", {2, false}, {-4, 60}, Free, {1920, 252}},
        DragCase{"SnapsToTheBottomEdge", {1, false}, {5, 255}, Free, {981, 1080}},
        DragCase{"FarFromAnythingItGoesWhereThePointerIs", {2, true}, {-60, 60}, Free, {708, 252}},
        DragCase{"KeptAxisLinesUpWithOtherCorners", {1, true}, {1, 126}, KeepAxis, {0, 540}},
        DragCase{"HeldInTheRange", {2, false}, {50, -40}, NoSnap, {1920, 0}},
        DragCase{"HeldInTheRangeAtTheFarCorner", {1, true}, {600, 400}, Free, {1920, 1080}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CornerHandles, NudgesStayInTheRange)
{
    CornerLayout layout = startLayout();
    layout.maxX = 1280;
    layout.maxY = 720;
    layout.corners[0].topRight = {1280, 0};
    EXPECT_EQ(nudged(layout, {1, false}, 10, -10), (DiagramPoint{1280, 0}));
    EXPECT_EQ(nudged(layout, {1, true}, 1, 10), (DiagramPoint{1, 10}));
}

struct PlacementCase {
    const char* name;
    QRect frame;
    QRect expected;
};

class WindowPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(WindowPlacementTest, TheWholeWindowLandsOnItsScreen)
{
    // A 1366 x 768 laptop left of a 1600 x 900 screen (a 2400 x 1350 one at 1.5 x),
    // each with a 32-pixel panel at the top.
    const std::vector<QRect> screens{QRect(0, 32, 1366, 736), QRect(1366, 32, 1600, 868)};
    EXPECT_EQ(placedOnScreen(GetParam().frame, screens, screens[0]), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowPlacementTest,
    ::testing::Values(
        PlacementCase{"OnItsScreenItStays", {100, 100, 496, 320}, {100, 100, 496, 320}},
        PlacementCase{"OffTheLaptopsRightEdge", {1000, 79, 496, 320}, {870, 79, 496, 320}},
        PlacementCase{"AcrossTwoScreensOntoTheOneItCoversMost", {1200, 500, 496, 320}, {1366, 500, 496, 320}},
        PlacementCase{"UnderThePanel", {100, 0, 496, 320}, {100, 32, 496, 320}},
        PlacementCase{"BelowTheBottom", {2000, 800, 496, 320}, {2000, 580, 496, 320}},
        PlacementCase{"OnNoScreenOntoTheFallback", {5000, 3000, 496, 320}, {870, 448, 496, 320}},
        PlacementCase{"LargerThanItsScreenShrinks", {-50, 10, 1500, 900}, {0, 32, 1366, 736}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane
