/*
 * Checks how ParameterSet holds values: start values and ranges, clamping where valueChanged fires
 * only on a real change, shift mode tying an output's top-left corner to its top-right one,
 * lowered corner maxima, reset order and single-output mode. The tests set values through
 * setValue, setValues, resetToDefaults or setCornerMaxima. ChangeLog records every valueChanged in
 * order, so each test can check which parameters were reported, with which values and in what
 * sequence. A coupled top-right value is always expected before the top-left value that moved it.
 */
#include "core/params/ParameterSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace korvane;

namespace {

// Corner parameter ids are built from an output number and a corner kind.
constexpr int TLX1 = param::corner(1, ParamKind::TopLeftX);
constexpr int TRX1 = param::corner(1, ParamKind::TopRightX);
constexpr int TRY1 = param::corner(1, ParamKind::TopRightY);
constexpr int TLX2 = param::corner(2, ParamKind::TopLeftX);
constexpr int TRX2 = param::corner(2, ParamKind::TopRightX);
constexpr int TLY3 = param::corner(3, ParamKind::TopLeftY);
constexpr int TRY3 = param::corner(3, ParamKind::TopRightY);

using Changes = std::vector<std::pair<int, int>>;

// Records every valueChanged as (parameter, value).
struct ChangeLog {
    explicit ChangeLog(ParameterSet& set)
    {
        QObject::connect(&set, &ParameterSet::valueChanged, [this](int p, int v) { changes.emplace_back(p, v); });
    }
    // Hands back everything recorded so far and empties the log, so the next check sees only later
    // changes.
    Changes take() { return std::exchange(changes, {}); }
    Changes changes;
};

TEST(ParameterSet, StartsWithTheStartValuesAndRanges)
{
    ParameterSet set;
    // Four corner values per output, one of them starting at the width 1920, then the six further
    // parameters.
    const ParameterValues expected = {0, 0, 1920, 0, 0, 0, 1920, 0, 0, 0, 1920, 0, 0, 0, 1920, 0, 100, 100, 50, 50, 0, 0};
    EXPECT_EQ(set.values(), expected);
    EXPECT_EQ(set.maximum(TLX1), 1920);
    EXPECT_EQ(set.maximum(TRY1), 1080);
    EXPECT_EQ(set.minimum(param::WRH), 25);
    EXPECT_EQ(set.maximum(param::LT), 600);
    EXPECT_EQ(set.outputMaxX(), 1920);
    EXPECT_EQ(set.outputMaxY(), 1080);
    EXPECT_FALSE(set.singleOutputMode());
}

struct ClampCase {
    int param;
    int start;  // value set first
    int value;
    int expected;
};
// Names each parameterised case by parameter, start value and target value in gtest output.
void PrintTo(const ClampCase& c, std::ostream* os) { *os << Params[c.param].name << " " << c.start << " -> " << c.value; }

class Clamping : public ::testing::TestWithParam<ClampCase> {};

TEST_P(Clamping, AValueIsClampedAndOnlyAChangeIsReported)
{
    const ClampCase& c = GetParam();
    ParameterSet set;
    set.setValue(c.param, c.start);
    ChangeLog log(set);
    set.setValue(c.param, c.value);
    EXPECT_EQ(set.value(c.param), c.expected);
    // A clamp that lands on the start value reports nothing. For example, TLX1 going from 1920 to
    // 2500 clamps to 1920, so the log stays empty.
    const Changes expected = c.expected == c.start ? Changes{} : Changes{{c.param, c.expected}};
    EXPECT_EQ(log.take(), expected);
}

// These cases show the limits: corner X runs from 0 to 1920, corner Y up to 1080, WRH has a
// minimum of 25 and LR a maximum of 10.
INSTANTIATE_TEST_SUITE_P(Cases, Clamping, ::testing::Values(
    ClampCase{TLX1, 5, 2500, 1920},
    ClampCase{TLX1, 1920, 2500, 1920},  // already at the maximum: nothing happens
    ClampCase{TLX1, 5, -5, 0},
    ClampCase{TLX1, 0, -5, 0},
    ClampCase{TRY1, 0, 1081, 1080},
    ClampCase{param::WRH, 100, 10, 25},
    ClampCase{param::LR, 0, 11, 10},
    ClampCase{param::LT, 7, 7, 7}));

class ShiftMode : public ::testing::Test {
protected:
    // In shift mode, output 1's top-left X is the anchor, and its top-right corner follows it,
    // offset by 1800.
    ShiftMode()
    {
        set.setValue(TLX1, 100);
        set.setValue(TRX1, 1900);
        set.setShiftMode(1, true);
    }
    ParameterSet set;
};

TEST_F(ShiftMode, ATopLeftMoveDragsTheTopRightValueAlongAndReportsItFirst)
{
    EXPECT_EQ(set.anchorX(1), 100);
    EXPECT_FALSE(set.acceptsInput(TRX1));
    EXPECT_FALSE(set.acceptsInput(TRY1));
    EXPECT_TRUE(set.acceptsInput(TLX1));
    ChangeLog log(set);

    set.setValue(TLX1, 110);

    // The move of +10 is applied to the top-right value too (1900 to 1910), which is reported
    // first.
    EXPECT_EQ(log.take(), (Changes{{TRX1, 1910}, {TLX1, 110}}));
    EXPECT_EQ(set.anchorX(1), 110);

    // 140 would need 1940: refused, the value returns to the anchor and says so.
    set.setValue(TLX1, 140);
    EXPECT_EQ(log.take(), (Changes{{TLX1, 110}}));
    EXPECT_EQ(set.value(TLX1), 110);
    EXPECT_EQ(set.value(TRX1), 1910);
    EXPECT_EQ(set.anchorX(1), 110);

    // A move down is taken as far as the top-right value can follow.
    set.setValue(TLX1, 0);
    // A move of -110 takes the top-right value from 1910 to 1800, which is still in range, so it
    // is accepted.
    EXPECT_EQ(log.take(), (Changes{{TRX1, 1800}, {TLX1, 0}}));
}

TEST_F(ShiftMode, EveryWriterGoesThroughTheCoupling)
{
    // A read-back, Reset or a lowered maximum move a top-left value like a user does.
    ChangeLog log(set);
    set.resetToDefaults();
    EXPECT_EQ(set.value(TRX1), 1920);  // dragged to 1800, then put at outputMaxX
    // Reset moves TLX1 from 100 to 0 through the coupling, which drags TRX1 from 1900 to 1800
    // before it is set to 1920. Only the first two changes are checked.
    EXPECT_EQ((Changes{log.changes.begin(), log.changes.begin() + 2}), (Changes{{TRX1, 1800}, {TLX1, 0}}));

    // Coming from 0, a move to 300 would need TRX1 at 1920 + 300 = 2220.
    set.setValue(TLX1, 300);  // would need 2220: refused
    EXPECT_EQ(set.value(TLX1), 0);
}

TEST_F(ShiftMode, TopLeftYDragsTopRightYAndSwitchingOffEndsTheCoupling)
{
    set.setValue(TLY3, 20);
    set.setValue(TRY3, 30);
    set.setShiftMode(3, true);
    // The anchor is taken from the top-left value at the moment shift mode is switched on.
    EXPECT_EQ(set.anchorY(3), 20);

    set.setValue(TLY3, 25);
    // The top-right Y keeps its offset of 10 (20 to 30), so moving to 25 gives 35.
    EXPECT_EQ(set.value(TRY3), 35);

    set.setShiftMode(3, false);
    EXPECT_TRUE(set.acceptsInput(TRY3));
    EXPECT_EQ(set.anchorY(3), 25);  // kept until shift mode is switched on again
    set.setValue(TLY3, 0);
    // Once shift mode is off, the top-right Y no longer follows.
    EXPECT_EQ(set.value(TRY3), 35);
}

TEST(ParameterSet, LoweredMaximaPullHigherValuesDownOneByOneInTheCanonicalOrder)
{
    ParameterSet set;
    set.setValue(TLX2, 900);
    set.setValue(TLY3, 800);
    set.setValue(TLX1, 1280);
    ChangeLog log(set);
    std::vector<int> ranges;
    QObject::connect(&set, &ParameterSet::rangeChanged, [&](int p, int min, int max) {
        EXPECT_EQ(min, 0);
        // Every corner gets the new range: 1280 for horizontal corners, 720 for vertical ones.
        EXPECT_EQ(max, isHorizontalCorner(Params[p].kind) ? 1280 : 720);
        ranges.push_back(p);
    });

    set.setCornerMaxima(1280, 720);

    // All 16 corner parameters are told their new range, even those whose value stays.
    EXPECT_EQ(ranges.size(), 16u);
    // TLX1 at 1280 and TLX2 at 900 stay and say nothing.
    EXPECT_EQ(log.take(), (Changes{{TRX1, 1280}, {TRX2, 1280}, {TLY3, 720}, {param::corner(3, ParamKind::TopRightX), 1280},
                                   {param::corner(4, ParamKind::TopRightX), 1280}}));
    EXPECT_EQ(set.outputMaxX(), 1280);
    EXPECT_EQ(set.outputMaxY(), 720);
    EXPECT_EQ(set.value(TLX2), 900);

    // Unchanged maxima emit neither a range signal nor a value signal.
    set.setCornerMaxima(1280, 720);  // the same maxima again: nothing at all
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(ranges.size(), 16u);
}

TEST(ParameterSet, ResetPutsTheDefaultsInResetOrderWithTopRightXAtTheOutputWidth)
{
    ParameterSet set;
    set.setCornerMaxima(1280, 720);
    for (int p = 0; p < ParamCount; ++p)
        set.setValue(p, set.minimum(p) + 3);
    ChangeLog log(set);

    set.resetToDefaults();

    std::vector<int> order;
    for (auto [p, v] : log.changes)
        order.push_back(p);
    std::vector<int> expected;
    for (int n = 1; n <= 4; ++n)
        for (ParamKind kind : {ParamKind::TopLeftX, ParamKind::TopLeftY, ParamKind::TopRightY, ParamKind::TopRightX})
            expected.push_back(param::corner(n, kind));
    for (int p : {param::WRH, param::WRV, param::WPH, param::WPV, param::LT, param::LR})
        expected.push_back(p);
    EXPECT_EQ(order, expected);
    for (int p = 0; p < ParamCount; ++p)
        EXPECT_EQ(set.value(p), Params[p].kind == ParamKind::TopRightX ? 1280 : Params[p].start) << Params[p].name;
}

// Single-output mode keeps TV2..TV4 out of use, but the set holds whatever a file,
// Reset or undo puts there, so that saving or showing four outputs again gives it back.
TEST(SingleOutputMode, ValuesOfTheOtherOutputsAreHeldButTakeNoInputOrShiftMode)
{
    ParameterSet set;
    set.setValue(TLX2, 40);
    std::vector<bool> modes;
    QObject::connect(&set, &ParameterSet::singleOutputModeChanged, [&](bool on) { modes.push_back(on); });
    set.setSingleOutputMode(true);
    // A repeated switch to the same mode emits no second signal.
    set.setSingleOutputMode(true);
    EXPECT_EQ(modes, std::vector<bool>{true});
    for (int p = 0; p < CornerParamCount; ++p)
        EXPECT_EQ(set.acceptsInput(p), Params[p].output == 1) << Params[p].name;
    set.setShiftMode(2, true);
    // Shift mode is refused for an output out of use.
    EXPECT_FALSE(set.shiftMode(2));

    ChangeLog log(set);
    ParameterValues values = set.values();
    values.fill(30);
    // LR is set to 3 because its maximum of 10 would clamp a 30. The filled 30 fits every other
    // range.
    values[param::LR] = 3;
    // setValues writes the outputs out of use too, and reports their changes.
    set.setValues(values);  // a file
    EXPECT_EQ(set.values(), values);
    EXPECT_TRUE(std::count(log.changes.begin(), log.changes.end(), std::pair{TLX2, 30}));
    set.setCornerMaxima(800, 600);
    set.resetToDefaults();  // Reset puts every top-right X at the maximum
    EXPECT_EQ(set.value(TLX2), 0);
    // An output out of use still gets its top-right X reset to the new width, 800.
    EXPECT_EQ(set.value(TRX2), 800);
    EXPECT_EQ(set.value(TRY3), 0);

    set.setSingleOutputMode(false);
    // Switching single-output mode off keeps the held values and gives output 2 input again.
    EXPECT_EQ(set.value(TRX2), 800);
    EXPECT_TRUE(set.acceptsInput(TLX2));
}

}  // namespace
