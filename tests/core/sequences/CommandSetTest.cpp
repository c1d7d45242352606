/*
 * Checks the frames CommandSet builds: the selected slot's letter appears in corner and warp
 * frames but not in the others, the selected profile sets the digit of profile commands, and a
 * warp read carries the digits of the last warp value written.
 */
#include "core/sequences/CommandSet.h"

#include "core/params/ParameterTable.h"

#include <gtest/gtest.h>

#include <string>

using namespace korvane;

namespace {

TEST(CommandSet, TheSlotLetterGoesIntoCornerAndWarpFramesOnly)
{
    CommandSet commands;
    for (int slot = 1; slot <= 10; ++slot) {
        commands.selectSlot(slot);
        EXPECT_EQ(commands.slot(), slot);
    }
    commands.selectSlot(3);
    // With slot 3 the corner frame reads "VCD": 'C' is the slot and 'D' is output 4. The warp
    // frame puts 'C' after its 'P', and the LT frame and the first read request have no slot
    // letter.
    EXPECT_EQ(frameText(commands.valueFrame(param::corner(4, ParamKind::TopRightY), 45)), "S00VCD0045");
    EXPECT_EQ(frameText(commands.valueFrame(param::WPV, 50)), "S00VPC+050");
    EXPECT_EQ(frameText(commands.valueFrame(param::LT, 600)), "S00MLT+600");
    EXPECT_EQ(frameText(commands.firstReadRequest()), "S00XCAR000");
}

TEST(CommandSet, TheProfileDigitStaysForLoadAndSave)
{
    CommandSet commands;
    EXPECT_EQ(frameText(commands.profileCommand('L')), "S00PFL+000");
    for (int profile = 1; profile <= 5; ++profile) {
        commands.selectProfile(profile);
        EXPECT_EQ(commands.profile(), profile);
        // Profile n gives the digit n - 1, and the selection stays, so the later 'L' command still
        // carries profile 5's digit 4.
        EXPECT_EQ(frameText(commands.profileCommand('X')), "S00PFX+00" + std::to_string(profile - 1));
    }
    EXPECT_EQ(frameText(commands.profileCommand('L')), "S00PFL+004");
}

TEST(CommandSet, AWarpReadCarriesTheDigitsOfTheLastWarpValueWritten)
{
    CommandSet commands;
    commands.valueFrame(param::WRH, 150);
    const StepRow* row = findStepRow(15);
    ASSERT_NE(row, nullptr);
    // The value frame built for WRH 150 is never sent, but building it is enough for the read step
    // after row 15 to carry "150".
    EXPECT_EQ(frameText(commands.stepFrame(row->next, 0)), "S00HRAR150");
}

}  // namespace
