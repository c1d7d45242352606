/*
 * Drives the reply engine's read-back and write sequences through button clicks and answers from
 * AnsweringDevice. A sequence purges the port and sends its first frame. Each reply at the current
 * ReplyStep is stored if it answers a read, and then the next frame goes out after a wait of 30,
 * with 500 after the last frame. Read steps run from 0 to 21 and write steps from 100. At
 * ReplyStepIdle or ReplyStepIgnore a reply moves only the progress bar.
 */
#include "ParamsFixture.h"

#include "app/AppState.h"
#include "params/ReplyEngine.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using namespace korvane;
using namespace korvane::test;

namespace {

using Frames = std::vector<std::string>;

// Entry n is the request sent at step n. A read request carries 'R' at index 6, where a write
// carries a digit or '+'.
const Frames FullReadBack = {
    "S00XAAR000", "S00YAAR000", "S00UAAR000", "S00VAAR000",  // TV1
    "S00XABR000", "S00YABR000", "S00UABR000", "S00VABR000",  // TV2
    "S00XACR000", "S00YACR000", "S00UACR000", "S00VACR000",  // TV3
    "S00XADR000", "S00YADR000", "S00UADR000", "S00VADR000",  // TV4
    "S00HRAR000", "S00VRAR000", "S00HPAR000", "S00VPAR000",  // warp, digits as the template last held them
    "S00MLRR000", "S00MLTR000",
};

// In single output mode only TV1's four corners are read before warp and loop, so there are ten
// frames instead of 22.
const Frames SingleOutputReadBack = {
    "S00XAAR000", "S00YAAR000", "S00UAAR000", "S00VAAR000",
    "S00HRAR000", "S00VRAR000", "S00HPAR000", "S00VPAR000", "S00MLRR000", "S00MLTR000",
};

// The write of the parameter set that setDistinctValues() leaves in the sliders.
const Frames FullWrite = {
    "S00MMB+001",
    "S00XAA0011", "S00YAA0012", "S00UAA1013", "S00VAA0014",
    "S00XAB0021", "S00YAB0022", "S00UAB1023", "S00VAB0024",
    "S00XAC0031", "S00YAC0032", "S00UAC1033", "S00VAC0034",
    "S00XAD0041", "S00YAD0042", "S00UAD1043", "S00VAD0044",
    "S00HRA+150", "S00VRA+060", "S00HPA+007", "S00MMB+000", "S00VPA+093",
    "S00MLR+00:", "S00MLT+599",
};

// The four TV1 corner frames replace FullWrite's sixteen, giving twelve frames; loop rate 10 still
// goes out as '00:'.
const Frames SingleOutputWrite = {
    "S00MMB+001", "S00XAA0011", "S00YAA0012", "S00UAA1013", "S00VAA0014",
    "S00HRA+150", "S00VRA+060", "S00HPA+007", "S00MMB+000", "S00VPA+093", "S00MLR+00:", "S00MLT+599",
};

// Values that differ from every start value; TV n's corners are n1, n2, 10n3, n4.
void setDistinctValues(ParamsWindow& w)
{
    for (int n = 1; n <= 4; ++n) {
        w.slider(param::corner(n, ParamKind::TopLeftX)).setPosition(n * 10 + 1);
        w.slider(param::corner(n, ParamKind::TopLeftY)).setPosition(n * 10 + 2);
        // Adding 1000 to top-right X (TV3 gets 1033, for example) keeps it apart from the other
        // corner values of the same output.
        w.slider(param::corner(n, ParamKind::TopRightX)).setPosition(1000 + n * 10 + 3);
        w.slider(param::corner(n, ParamKind::TopRightY)).setPosition(n * 10 + 4);
    }
    w.slider(param::WRH).setPosition(150);
    w.slider(param::WRV).setPosition(60);
    w.slider(param::WPH).setPosition(7);
    w.slider(param::WPV).setPosition(93);
    w.slider(param::LR).setPosition(10);
    w.slider(param::LT).setPosition(599);
}

// Returns the slider positions in parameter order, so whole sets can be compared before and after
// a sequence.
std::vector<int> positions(ParamsWindow& w)
{
    std::vector<int> values;
    for (int p = 0; p < ParamCount; ++p)
        values.push_back(w.slider(p).position());
    return values;
}

// Builds one expected wait per frame and needs a count of at least one. For 24 frames it gives 23
// waits of 30 and a closing 500.
std::vector<int> paced(std::size_t frames)
{
    std::vector<int> waits(frames - 1, 30);  // the first frame goes out unpaced
    waits.push_back(500);
    return waits;
}

class Engine : public ::testing::Test {
protected:
    Engine() { w.openLink(); }
    // Checks what every finished sequence leaves behind: an idle step, a hidden panel and a
    // stopped Timer1.
    void expectIdleAfterSequence()
    {
        EXPECT_EQ(w.state().ReplyStep, ReplyStepIdle);
        EXPECT_TRUE(w.ui().StatusPanel->isHidden());
        EXPECT_FALSE(w.ctx().Timer1.isActive());
    }
    ParamsWindow w;
    AnsweringDevice device;
};

TEST_F(Engine, WriteThenReadBackSendsEveryFrameInOrderAndTheValuesReturn)
{
    setDistinctValues(w);
    const std::vector<int> written = positions(w);

    w.ui().WriteBtn->click();
    // The write starts at step 100 with the panel shown and the reply timer running.
    EXPECT_EQ(w.state().ReplyStep, 100);
    EXPECT_FALSE(w.ui().StatusPanel->isHidden());
    EXPECT_TRUE(w.ctx().Timer1.isActive());
    device.answerAll(w);

    EXPECT_EQ(w.sent(), FullWrite);
    EXPECT_EQ(w.clock.waits, paced(24));
    expectIdleAfterSequence();

    // Back to the start values, then read the slot back.
    w.ui().ResetBtn->setEnabled(true);
    // Reset runs with the link closed, so only the sliders return to their start values and no
    // write frames enter the log.
    w.state().LinkOpen = false;
    w.ui().ResetBtn->click();  // without a link: only the sliders change
    w.state().LinkOpen = true;
    ASSERT_NE(positions(w), written);
    w.clearSent();
    // clearSent empties the log before skipSent, so the device restarts its count at zero.
    device.skipSent(w);

    w.ui().ReadBtn->click();
    EXPECT_EQ(w.state().ReplyStep, 0);
    device.answerAll(w);

    Frames expected = FullReadBack;
    for (int i = 16; i < 20; ++i)
        expected[i].replace(7, 3, "093");  // the warp reads carry the last warp value written
    EXPECT_EQ(w.sent(), expected);
    EXPECT_EQ(w.clock.waits, paced(22));
    EXPECT_EQ(positions(w), written);
    EXPECT_EQ(w.edit("TRX3Edit").text(), "1033");
    EXPECT_EQ(w.ui().LRVal->text(), "10");
    expectIdleAfterSequence();
    EXPECT_EQ(w.serial().purges, 2);  // each start clears the serial buffers
}

struct SingleCase {
    bool write;
    const Frames* frames;
};
void PrintTo(const SingleCase& c, std::ostream* os) { *os << (c.write ? "write" : "read-back"); }

class SingleOutput : public ::testing::TestWithParam<SingleCase> {};

TEST_P(SingleOutput, SequencesSkipTheOtherOutputs)
{
    ParamsWindow w;
    AnsweringDevice device;
    w.openLink();
    setDistinctValues(w);
    w.state().SingleOutputMode = true;
    // The device would answer TV2 to TV4's top-left X reads with 777. Unchanged sliders after a
    // read-back therefore show that those reads never happened.
    for (int n = 2; n <= 4; ++n)
        device.memory[std::string("XA") + outputLetter(n)] = 777;

    if (GetParam().write)
        w.ui().WriteBtn->click();
    else
        w.ui().ReadBtn->click();
    device.answerAll(w);

    EXPECT_EQ(w.sent(), *GetParam().frames);
    EXPECT_EQ(w.state().ReplyStep, ReplyStepIdle);
    for (int n = 2; n <= 4; ++n)
        EXPECT_EQ(w.slider(param::corner(n, ParamKind::TopLeftX)).position(), n * 10 + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SingleOutput,
                         ::testing::Values(SingleCase{false, &SingleOutputReadBack}, SingleCase{true, &SingleOutputWrite}));

// The reply value stored at a step, clamped by the slider.
struct StoreCase {
    int step;
    const char* reply;
    const char* slider;
    int expected;
};
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.reply << " at step " << c.step; }

class StoreReply : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreReply, DecodesTheReplyIntoTheSliderTheRequestNamed)
{
    ParamsWindow w;
    const StoreCase& c = GetParam();
    // Starting one above the minimum makes every expected value, 0 included, a visible change.
    w.slider(c.slider).setPosition(w.slider(c.slider).minimum() + 1);
    w.state().ReplyStep = c.step;
    w.reply(c.reply);
    EXPECT_EQ(w.slider(c.slider).position(), c.expected);
    // Step 21 is the last read step, after which the engine turns idle; any other step moves on by
    // one.
    EXPECT_EQ(w.state().ReplyStep, c.step == 21 ? ReplyStepIdle : c.step + 1);
}

// At step 2 the reply 1999 exceeds TRX1's 1920 limit and lands at 1920. At step 20, '00:' and
// '010' both give 10.
INSTANTIATE_TEST_SUITE_P(Cases, StoreReply, ::testing::Values(
    StoreCase{0, "S00XAA1920", "TLX1Bar", 1920},
    StoreCase{2, "S00UAA1999", "TRX1Bar", 1920},   // clamped to the maximum
    StoreCase{3, "S00VAA+100", "TRY1Bar", 0},      // '+' counts -5000 at a corner step
    StoreCase{13, "S00YAD0720", "TLY4Bar", 720},
    StoreCase{16, "S00HRA+100", "WRHBar", 100},    // byte 6 ignored from step 16 on
    StoreCase{18, "S00HPAR042", "WPHBar", 42},
    StoreCase{20, "S00MLRR00:", "LRBar", 10},
    StoreCase{20, "S00MLRR010", "LRBar", 10},
    StoreCase{21, "S00MLTR600", "LTBar", 600}));

TEST_F(Engine, SlotLettersGoIntoEveryCornerAndWarpFrame)
{
    struct Case {
        QRadioButton* button;
        char letter;
    };
    for (const Case& c : {Case{w.ui().TntRadioButton3, 'C'}, Case{w.ui().TntRadioButton10, 'I'},
                          Case{w.ui().TntRadioButton9, 'J'}}) {
        SCOPED_TRACE(c.letter);
        c.button->click();
        w.clearSent();
        device.skipSent(w);

        w.ui().WriteBtn->click();
        device.answerAll(w);
        w.ui().ReadBtn->click();
        device.answerAll(w);

        const Frames frames = w.sent();
        // The log holds 24 write frames, then 22 reads. Index 1 is TV1's top-left X write, 17 the
        // first warp write, 22 loop rate, 24 the first read and 40 the first warp read.
        ASSERT_EQ(frames.size(), 46u);
        EXPECT_EQ(frames[1], std::string("S00X") + c.letter + "A0000");
        EXPECT_EQ(frames[17], std::string("S00HR") + c.letter + "+100");
        EXPECT_EQ(frames[22], "S00MLR+000");  // loop frames carry no slot
        EXPECT_EQ(frames[24], std::string("S00X") + c.letter + "AR000");
        // The warp reads carry 050 because the last warp frame written, VPA, held its start value
        // of 50.
        EXPECT_EQ(frames[24 + 16], std::string("S00HR") + c.letter + "R050");
    }
}

TEST_F(Engine, ProgressBarRangesFollowTheSequencesWithoutEverInverting)
{
    QProgressBar& bar = *w.ui().ProgressBar1;
    std::vector<std::pair<int, int>> ranges;
    // Records the range at every value change, so a moment with the minimum above the maximum
    // would show up while the range switches between 0 to 19 and 100 to 128.
    QObject::connect(&bar, &QProgressBar::valueChanged, [&] { ranges.emplace_back(bar.minimum(), bar.maximum()); });

    w.ui().ReadBtn->click();
    EXPECT_EQ(bar.minimum(), 0);
    // A read has 22 steps but a bar maximum of 19.
    EXPECT_EQ(bar.maximum(), 19);
    EXPECT_EQ(bar.value(), 0);
    device.answerAll(w);
    EXPECT_EQ(bar.value(), 19);  // steps 20 and 21 keep the bar full

    w.ui().WriteBtn->click();
    EXPECT_EQ(bar.minimum(), 100);
    EXPECT_EQ(bar.maximum(), 128);
    EXPECT_EQ(bar.value(), 100);
    device.answerAll(w);
    EXPECT_EQ(bar.value(), 128);

    w.ui().ResetBtn->click();
    // Reset's write ends at 127, one below a full write.
    EXPECT_EQ(bar.maximum(), 127);
    EXPECT_EQ(bar.value(), 100);
    device.answerAll(w);

    w.ui().ReadBtn->click();
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 19);
    EXPECT_EQ(bar.value(), 0);
    for (auto [min, max] : ranges)
        EXPECT_LE(min, max);
}

TEST_F(Engine, RepliesWhileIdleOrIgnoringOnlyMoveTheProgressBar)
{
    // The step values tried are idle, ignore, 22 (one past the last read) and 104 set directly
    // without a running write. Each must leave sliders, log and step as they were.
    for (int step : {ReplyStepIdle, ReplyStepIgnore, 22, 104}) {
        SCOPED_TRACE(step);
        const std::vector<int> before = positions(w);
        w.state().ReplyStep = step;
        w.ui().ProgressBar1->setValue(0);
        w.reply("S00XAA1234");
        EXPECT_EQ(w.state().ReplyStep, step);
        EXPECT_TRUE(w.sent().empty());
        EXPECT_TRUE(w.clock.waits.empty());
        EXPECT_EQ(positions(w), before);
        EXPECT_EQ(w.ui().ProgressBar1->value(), std::min(step, 100));  // clamped into the bar's range
    }
}

TEST_F(Engine, AfterATimeoutLateRepliesCarryTheSequenceToItsEnd)
{
    device.memory["YAA"] = 333;
    w.ui().ReadBtn->click();
    device.answerOne(w);  // step 0
    ASSERT_EQ(w.state().ReplyStep, 1);

    // What the reply timeout leaves behind: message shown, panel hidden, step kept.
    w.ui().StatusPanel->hide();
    w.ctx().Timer1.stop();

    device.answerOne(w);  // the late reply to the second request
    EXPECT_EQ(w.slider("TLY1Bar").position(), 333);
    // The late reply still stores 333 and sends the third request, but the panel and timer stay
    // off.
    EXPECT_EQ(w.sent().back(), "S00UAAR000");
    EXPECT_TRUE(w.ui().StatusPanel->isHidden());
    EXPECT_FALSE(w.ctx().Timer1.isActive());

    device.answerAll(w);
    EXPECT_EQ(w.sent().size(), 22u);
    // The remaining replies finish all 22 reads and end with the closing wait of 500.
    EXPECT_EQ(w.clock.waits.back(), 500);
    expectIdleAfterSequence();
}

TEST_F(Engine, ASliderMovedDuringAWriteGoesOutWithItsNewPosition)
{
    w.ui().WriteBtn->click();
    device.answerAll(w);  // runs the whole write; start again and stop midway
    w.clearSent();
    device.skipSent(w);

    w.ui().WriteBtn->click();
    // Each reply sends the next frame, so after this one the log holds MMB+001 and TLX1.
    w.reply("S00MMB+001");  // step 100 sends TLX1
    w.slider("TRX1Bar").setPosition(1500);
    EXPECT_TRUE(w.sent().size() == 2u);  // no live frame while the panel is shown
    w.reply("S00XAA0000");
    w.reply("S00YAA0000");
    // The frame is built from the slider's position when it is sent, so TRX1 goes out as 1500.
    EXPECT_EQ(w.sent().back(), "S00UAA1500");
}

TEST_F(Engine, ReadPressedDuringAWriteRestartsAtTheFirstRead)
{
    w.ui().WriteBtn->click();
    w.reply("S00MMB+001");
    // Read resets the step to 0 even in the middle of a write.
    w.ui().ReadBtn->click();
    EXPECT_EQ(w.state().ReplyStep, 0);
    w.reply("S00XAA0000");  // the write's reply, taken as the first read's answer
    EXPECT_EQ(w.sent().back(), "S00YAAR000");
}

TEST_F(Engine, StartsDoNothingWithoutALink)
{
    w.state().LinkOpen = false;
    w.ctx().engine->StartReadBack();
    // Without a link neither start purges, sends, shows the panel or starts the timer, whatever
    // step count is passed.
    w.ctx().engine->StartWriteSequence(28);
    EXPECT_TRUE(w.sent().empty());
    EXPECT_EQ(w.state().ReplyStep, ReplyStepIdle);
    EXPECT_TRUE(w.ui().StatusPanel->isHidden());
    EXPECT_FALSE(w.ctx().Timer1.isActive());
    EXPECT_EQ(w.serial().purges, 0);
}

}  // namespace
