/*
 * Tests the low-level reply and frame helpers: how reply bytes become a number at a given sequence
 * step, how a resolution index and a model number map to entries and texts, and how step frames
 * are built from shared templates. The decode cases fix the digit arithmetic the sequence tests
 * depend on.
 */
#include "core/sequences/ReplyTables.h"

#include <gtest/gtest.h>
#include <string>

using namespace korvane;

namespace {

int decode(const std::string& bytes6to9, int step)
{
    // The six-byte prefix puts the four given bytes at offsets 6 to 9.
    std::string reply = "S00XAA" + bytes6to9 + "\r\n";
    return decodeReplyValue(reinterpret_cast<const std::uint8_t*>(reply.data()), step);
}

struct DecodeCase {
    const char* bytes;
    int step;
    int expected;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.bytes << " at step " << c.step; }

class DecodeReply : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeReply, CountsEachByteAsItsCodeMinusZero)
{
    EXPECT_EQ(decode(GetParam().bytes, GetParam().step), GetParam().expected);
}

// Example: "+100" at step 3 gives ('+' minus '0') = -5 thousands, plus 100, so -4900; "R//0" at
// step 300 drops byte 6, then -1·100 + -1·10 + 0 = -110.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeReply, ::testing::Values(
    DecodeCase{"1920", 0, 1920},
    DecodeCase{"1920", 15, 1920},
    DecodeCase{"1920", 16, 920},     // byte 6 counts only at the corner steps 0..15
    DecodeCase{"+100", 16, 100},
    DecodeCase{"+100", 3, -4900},   // '+' as thousands digit: -5000
    DecodeCase{"R00:", 20, 10},      // ':' is the digit 10
    DecodeCase{"+010", 20, 10},
    DecodeCase{"R001", 300, 1},
    DecodeCase{"R//0", 300, -110},   // bytes below '0' give negative digits
    DecodeCase{"9999", -1, 999},
    DecodeCase{"9999", 9999, 999}));

TEST(Resolution, ValuesOutsideTheTableSelectTheDefaultEntry)
{
    // Indices 0 to 9 are used as they stand; anything else falls back to entry 1.
    EXPECT_EQ(resolutionIndex(0), 0);
    EXPECT_EQ(resolutionIndex(9), 9);
    EXPECT_EQ(resolutionIndex(10), 1);
    EXPECT_EQ(resolutionIndex(12), 1);
    EXPECT_EQ(resolutionIndex(-1), 1);
    EXPECT_EQ(resolutionIndex(-110), 1);
}

TEST(Resolution, ModelNameAndText)
{
    EXPECT_EQ(modelName(105), "Vela2");
    EXPECT_EQ(modelName(400), "Vela2");
    EXPECT_EQ(modelName(401), "Vela8");
    EXPECT_EQ(modelName(-3), "Vela2");
    EXPECT_EQ(resolutionText(1920, 1080), "1920 x 1080");
}

TEST(StepFrames, WarpReadKeepsTheDigitsOfTheLastWarpValue)
{
    CommandTemplates t;
    // The frame built here is discarded; the call matters only because it leaves its digits in t
    // for the next build.
    buildStepFrame(t, writeFrameFor(19), 37);  // warp position V written as +037
    const StepRow* row = findStepRow(15);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(frameText(buildStepFrame(t, row->next, 0)), "S00HRAR037");
}

TEST(StepFrames, UnusedStepsHaveNoRow)
{
    for (int step : {-1, 22, 99, 104, 106, 110, 112, 116, 118, 122, 131, 200, 299, 302, 9999})
        EXPECT_EQ(findStepRow(step), nullptr) << step;
}

}  // namespace
