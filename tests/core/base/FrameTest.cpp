#include "core/base/Frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace korvane;

namespace {

std::string text(const Frame& f)
{
    return std::string(frameText(f));
}

TEST(CommandTemplates, StartWithTheirTextsAndEndInCrLf)
{
    const CommandTemplates t;
    const std::pair<const Frame*, const char*> expected[] = {
        {&t.CornerTemplate, "S00XAA0000"},  {&t.WarpTemplate, "S00HRAR000"},
        {&t.LoopTemplate, "S00MLR+000"},    {&t.ProfileTemplate, "S00PFL+000"},
        {&t.ShiftMarkerLeft, "S00MMB+000"}, {&t.ShiftMarkerRight, "S00MMB+001"},
        {&t.ModelQuery, "S00MDNR001"},      {&t.ResolutionQuery, "S00OPMR000"},
    };
    for (auto [frame, first10] : expected) {
        EXPECT_EQ(text(*frame), first10);
        EXPECT_EQ((*frame)[10], '\r');
        EXPECT_EQ((*frame)[11], '\n');
    }
}

struct EncodeCase {
    const char* name;
    void (*encode)(Frame&, int);
    int value;
    const char* argument;  // bytes 6..9 afterwards
};

class Encoders : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encoders, WriteOnlyTheArgumentBytes)
{
    const auto& c = GetParam();
    Frame frame = makeFrame("S00QQQ????");
    c.encode(frame, c.value);
    EXPECT_EQ(text(frame), std::string("S00QQQ") + c.argument);
    EXPECT_EQ(frame[10], '\r');
    EXPECT_EQ(frame[11], '\n');
}

void readRequest(Frame& f, int) { putReadRequest(f); }

INSTANTIATE_TEST_SUITE_P(Frames, Encoders, ::testing::Values(
    EncodeCase{"corner0", putFourDigits, 0, "0000"},
    EncodeCase{"corner7", putFourDigits, 7, "0007"},
    EncodeCase{"corner640", putFourDigits, 640, "0640"},
    EncodeCase{"corner1920", putFourDigits, 1920, "1920"},
    EncodeCase{"corner9999", putFourDigits, 9999, "9999"},
    EncodeCase{"signed0", putSignedThreeDigits, 0, "+000"},
    EncodeCase{"signed50", putSignedThreeDigits, 50, "+050"},
    EncodeCase{"signed600", putSignedThreeDigits, 600, "+600"},
    EncodeCase{"loopRange0", putLoopRange, 0, "+000"},
    EncodeCase{"loopRange9", putLoopRange, 9, "+009"},
    EncodeCase{"loopRange10", putLoopRange, 10, "+00:"},
    EncodeCase{"read", readRequest, 0, "R000"}),
    [](const auto& info) { return std::string(info.param.name); });

// The examples of complete frames, built the way the operations patch the templates.
TEST(CommandFrames, ExampleFramesFromPatchedTemplates)
{
    CommandTemplates t;
    putFourDigits(t.CornerTemplate, 640);
    EXPECT_EQ(text(t.CornerTemplate), "S00XAA0640");

    t.CornerTemplate[3] = 'U';
    t.CornerTemplate[framepos::CornerOutputLetter] = outputLetter(2);
    putFourDigits(t.CornerTemplate, 1920);
    EXPECT_EQ(text(t.CornerTemplate), "S00UAB1920");

    putSignedThreeDigits(t.WarpTemplate, 100);
    EXPECT_EQ(text(t.WarpTemplate), "S00HRA+100");
    t.WarpTemplate[3] = 'V';
    t.WarpTemplate[4] = 'P';
    putSignedThreeDigits(t.WarpTemplate, 50);
    EXPECT_EQ(text(t.WarpTemplate), "S00VPA+050");

    putLoopRange(t.LoopTemplate, 10);
    EXPECT_EQ(text(t.LoopTemplate), "S00MLR+00:");

    t.ProfileTemplate[framepos::ProfileAction] = 'X';
    t.ProfileTemplate[framepos::ProfileDigit] = '2';
    EXPECT_EQ(text(t.ProfileTemplate), "S00PFX+002");
}

// Patched bytes persist: the slot letter set once applies to later frames, and a
// warp read that writes only byte 6 carries the digits of the last warp value.
TEST(CommandFrames, PatchedBytesPersist)
{
    CommandTemplates t;
    t.CornerTemplate[framepos::CornerIndexLetter] = indexLetter(3);
    t.WarpTemplate[framepos::WarpIndexLetter] = indexLetter(3);
    EXPECT_EQ(t.CornerTemplate[4], 'C');
    EXPECT_EQ(t.WarpTemplate[5], 'C');

    t.CornerTemplate[3] = 'V';
    t.CornerTemplate[framepos::CornerOutputLetter] = outputLetter(4);
    putFourDigits(t.CornerTemplate, 1080);
    EXPECT_EQ(text(t.CornerTemplate), "S00VCD1080");

    t.WarpTemplate[framepos::WarpIndexLetter] = 'A';
    putSignedThreeDigits(t.WarpTemplate, 150);
    t.WarpTemplate[3] = 'H';
    t.WarpTemplate[4] = 'R';
    t.WarpTemplate[6] = 'R';
    EXPECT_EQ(text(t.WarpTemplate), "S00HRAR150");
}

TEST(CommandFrames, SelectorLetters)
{
    EXPECT_EQ(outputLetter(1), 'A');
    EXPECT_EQ(outputLetter(4), 'D');
    EXPECT_EQ(indexLetter(1), 'A');
    EXPECT_EQ(indexLetter(9), 'I');
    EXPECT_EQ(indexLetter(10), 'J');
}

// What a processor sends in answer to a frame is a reply; any other 12 bytes are not.
TEST(ReplyFrames, OnlyTheShapeOfAReplyIsAReply)
{
    const struct {
        std::string bytes;  // all 12
        bool reply;
    } cases[] = {
        // Every kind of answer the processor gives.
        {"S00XAA1920\r\n", true},   // a corner value
        {"S00VDJ0000\r\n", true},
        {"S00HRA+100\r\n", true},   // a signed value
        {"S00HRA-100\r\n", true},   // either sign
        {"S00MLR+00:\r\n", true},   // a loop range of 10
        {"S00MLR+010\r\n", true},
        {"S00OPM+001\r\n", true},   // resolution and model
        {"S00MDN+403\r\n", true},
        {"S00PFX+004\r\n", true},   // echoes of a profile command and a marker
        {"S00MMB+001\r\n", true},
        // Anything else.
        {"#?!GARBAGE?#", false},
        {std::string(12, '\0'), false},
        {std::string(12, '\xFF'), false},   // envelope fill
        {"S00XAAR000\r\n", false},  // a read request is sent, never answered
        {"S01XAA0000\r\n", false},
        {"s00XAA0000\r\n", false},
        {"S00xAA0000\r\n", false},
        {"S00XA10000\r\n", false},
        {"S00XA 0000\r\n", false},
        {"S00HRA 100\r\n", false},
        {"S00XAA0:00\r\n", false},  // ':' only stands for 10 in the last place
        {"S00XAA00:0\r\n", false},
        {"S00XAA000+\r\n", false},
        {"S00XAA0\xB0" "00\r\n", false},
        {"S00XAA0000\n\r", false},
        {"S00XAA0000\r\xFF", false},
        {std::string("S00XAA0000\0\n", 12), false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.bytes.size(), 12u) << c.bytes;
        Frame frame;
        std::copy(c.bytes.begin(), c.bytes.end(), frame.begin());
        EXPECT_EQ(isReplyFrame(frame), c.reply) << c.bytes;
    }
}

}  // namespace
