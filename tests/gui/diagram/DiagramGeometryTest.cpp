/*
 * Checks outlineFromTopCorners, which keeps an output's two top corners and derives the bottom
 * ones at 16:9, so a 1600-wide level edge gets 900 of height. The outline lies on the side that
 * turns with the edge's direction: below a rightward edge, above a leftward one, left of a
 * downward one. An edge whose ends coincide gives no outline.
 */
#include "gui/diagram/DiagramGeometry.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Each case pairs a top edge with the bottom corners expected for it, in diagram pixels.
struct OutlineCase {
    const char* name;
    DiagramPoint topLeft, topRight;
    DiagramPoint bottomRight, bottomLeft;
};

class OutlineTest : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(OutlineTest, BottomCornersFollowFromTheTopEdge)
{
    const auto& c = GetParam();
    const auto outline = outlineFromTopCorners(c.topLeft, c.topRight);
    // ASSERT ends the test here, so the dereferences below never touch an empty optional.
    ASSERT_TRUE(outline.has_value());
    EXPECT_EQ(outline->topLeft, c.topLeft);
    EXPECT_EQ(outline->topRight, c.topRight);
    EXPECT_EQ(outline->bottomRight, c.bottomRight);
    EXPECT_EQ(outline->bottomLeft, c.bottomLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Corners, OutlineTest,
    ::testing::Values(
        OutlineCase{"StartCornersCoverTheWholeOutput", {0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}},
        OutlineCase{"LevelEdgeGivesSixteenByNine", {100, 50}, {1700, 50}, {1700, 950}, {100, 950}},
        // Single-precision intermediates put the left side's end just above 900,
        // and the cut toward zero turns -168.7 into -168.
        OutlineCase{"SlopedEdgeUsesSinglePrecisionAndCutsTowardZero", {0, 0}, {1600, 300}, {1431, 1199}, {-168, 899}},
        OutlineCase{"ReversedEdgePutsTheOutlineAbove", {1000, 500}, {200, 500}, {200, 50}, {1000, 50}},
        OutlineCase{"DownwardEdgePutsTheOutlineToItsLeft", {500, 100}, {500, 900}, {50, 900}, {50, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

// A zero-length top edge has no direction to build from, whether at the origin or elsewhere.
TEST(Outline, CoincidentCornersHaveNoOutline)
{
    EXPECT_FALSE(outlineFromTopCorners({500, 500}, {500, 500}).has_value());
    EXPECT_FALSE(outlineFromTopCorners({0, 0}, {0, 0}).has_value());
}

}  // namespace
}  // namespace korvane
