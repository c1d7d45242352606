#include "core/params/ParameterHistory.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace korvane;

namespace {

constexpr int TLX1 = param::corner(1, ParamKind::TopLeftX);
constexpr int TRX1 = param::corner(1, ParamKind::TopRightX);
constexpr int TLX2 = param::corner(2, ParamKind::TopLeftX);

// One user action that sets the given values.
void userSets(ParameterHistory& history, ParameterSet& set, std::vector<std::pair<int, int>> values,
              int key = ParameterHistory::NoKey, ParameterHistory::Merge merge = ParameterHistory::Merge::No)
{
    history.beginStep();
    for (auto [p, v] : values)
        set.setValue(p, v);
    history.endStep(key, merge);
}

TEST(ParameterHistory, UndoAndRedoWalkThroughTheOutermostStepsOnly)
{
    ParameterSet set;
    ParameterHistory history(set);
    const ParameterValues start = set.values();

    // A gesture holding inner steps (each position of a drag) is one step.
    history.beginStep();
    userSets(history, set, {{TLX1, 5}});
    userSets(history, set, {{TLX1, 9}});
    EXPECT_FALSE(history.undo()) << "nothing is undone while a step is open";
    history.endStep();
    userSets(history, set, {{param::LT, 450}, {param::WRH, 30}});
    userSets(history, set, {{param::LT, 450}});  // changes nothing: not a step
    ASSERT_EQ(history.undoCount(), 2u);
    const ParameterValues last = set.values();

    ASSERT_TRUE(history.undo());
    EXPECT_EQ(set.value(param::LT), 0);
    EXPECT_EQ(set.value(param::WRH), 100);
    EXPECT_EQ(set.value(TLX1), 9);
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(set.values(), start);
    EXPECT_FALSE(history.undo());

    ASSERT_TRUE(history.redo());
    ASSERT_TRUE(history.redo());
    EXPECT_EQ(set.values(), last);
    EXPECT_FALSE(history.redo());

    // A new step after an undo drops what could have been redone.
    history.undo();
    userSets(history, set, {{TLX2, 7}});
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(history.undoCount(), 2u);
}

TEST(ParameterHistory, StepsWithTheSameKeyJoinUntilSealed)
{
    using Merge = ParameterHistory::Merge;
    ParameterSet set;
    ParameterHistory history(set);
    constexpr int LtBox = 100;

    // Typing 4, 45, 450 into one box is one step; a digit after sealing starts another.
    userSets(history, set, {{param::LT, 4}}, LtBox, Merge::WithSameKey);
    userSets(history, set, {{param::LT, 45}}, LtBox, Merge::WithSameKey);
    userSets(history, set, {{param::LT, 450}}, LtBox, Merge::WithSameKey);
    EXPECT_EQ(history.undoCount(), 1u);
    history.seal();
    userSets(history, set, {{param::LT, 4}}, LtBox, Merge::WithSameKey);
    EXPECT_EQ(history.undoCount(), 2u);
    // Another key, or no merge asked for, makes a step of its own.
    userSets(history, set, {{param::LT, 41}}, LtBox + 1, Merge::WithSameKey);
    userSets(history, set, {{param::LT, 42}}, LtBox + 1, Merge::No);
    EXPECT_EQ(history.undoCount(), 4u);
    // Joined steps that come back to where they started leave no step.
    userSets(history, set, {{param::LT, 41}}, LtBox + 1, Merge::WithSameKey);
    EXPECT_EQ(history.undoCount(), 3u);
    EXPECT_EQ(set.value(param::LT), 41);

    // After an undo the step before takes no merge.
    history.undo();
    EXPECT_EQ(set.value(param::LT), 4);
    userSets(history, set, {{param::LT, 46}}, LtBox, Merge::WithSameKey);
    EXPECT_EQ(history.undoCount(), 3u);
    history.undo();
    EXPECT_EQ(set.value(param::LT), 4);
}

TEST(ParameterHistory, ValuesOrLimitsFromElsewhereStartANewHistory)
{
    struct Case {
        const char* name;
        void (*fromElsewhere)(ParameterSet&);
    };
    const Case cases[] = {
        {"a value set outside a step", [](ParameterSet& set) { set.setValue(param::WPH, 12); }},
        {"lowered corner maxima", [](ParameterSet& set) { set.setCornerMaxima(1280, 720); }},
    };
    for (const auto& c : cases) {
        ParameterSet set;
        ParameterHistory history(set);
        int changes = 0;
        QObject::connect(&history, &ParameterHistory::changed, [&] { ++changes; });
        userSets(history, set, {{param::LR, 3}});
        userSets(history, set, {{param::LR, 4}});
        history.undo();
        changes = 0;
        c.fromElsewhere(set);
        EXPECT_FALSE(history.canUndo()) << c.name;
        EXPECT_FALSE(history.canRedo()) << c.name;
        EXPECT_EQ(changes, 1) << c.name;
        EXPECT_EQ(set.value(param::LR), 3) << c.name;
    }
}

TEST(ParameterHistory, UndoOfAShiftMoveTakesTheTopRightValueBackWithIt)
{
    ParameterSet set;
    ParameterHistory history(set);
    set.setValue(TLX1, 100);
    set.setValue(TRX1, 1900);
    set.setShiftMode(1, true);
    history.restart();
    userSets(history, set, {{TLX1, 110}});
    ASSERT_EQ(set.value(TRX1), 1910);

    std::vector<std::pair<int, int>> changes;
    QObject::connect(&set, &ParameterSet::valueChanged, [&](int p, int v) { changes.emplace_back(p, v); });
    ASSERT_TRUE(history.undo());
    // As a user's move back to 100 would: the top-right value first, once.
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{TRX1, 1900}, {TLX1, 100}}));
    EXPECT_EQ(set.anchorX(1), 100);
    changes.clear();
    ASSERT_TRUE(history.redo());
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{TRX1, 1910}, {TLX1, 110}}));
}

// Values of outputs out of use are held as undo and redo put them, like any other.
TEST(ParameterHistory, UndoAndRedoSetTheValuesOfOutputsOutOfUseToo)
{
    ParameterSet set;
    ParameterHistory history(set);
    userSets(history, set, {{TLX2, 300}, {TLX1, 20}});
    set.setSingleOutputMode(true);
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(set.value(TLX1), 0);
    EXPECT_EQ(set.value(TLX2), 0);
    ASSERT_TRUE(history.redo());
    EXPECT_EQ(set.value(TLX2), 300);
}

}  // namespace
