/*
 * Checks the memory-slot radio buttons, the Reset button and the profile load and save buttons of
 * the parameters window against the fake serial port. Slot buttons only rewrite the slot letter
 * held in the corner and warp templates. Reset puts every slider back to its start value and, with
 * a link, writes the defaults. Profile buttons send one frame whose answer the engine discards.
 * Each test builds its own ParamsWindow, and openLink only sets LinkOpen.
 */
#include "ParamsFixture.h"

#include "app/AppState.h"
#include "params/ReplyEngine.h"

#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

using namespace korvane;
using namespace korvane::test;

namespace {

struct SlotCase {
    const char* button;
    char letter;
};
void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.button; }

class SlotButtons : public ::testing::TestWithParam<SlotCase> {};

TEST_P(SlotButtons, SelectingASlotPatchesTheTemplatesAndSendsNothing)
{
    ParamsWindow w;
    w.openLink();
    w.ui().TntRadioButton5->click();  // start from another slot
    w.find<QRadioButton>(GetParam().button)->click();
    // The slot letter sits at index 4 of a corner frame and at index 5 of a warp frame, as in
    // 'S00X?A…' and 'S00HR?…' in the engine tests.
    EXPECT_EQ(w.state().templates.CornerTemplate[4], GetParam().letter);
    EXPECT_EQ(w.state().templates.WarpTemplate[5], GetParam().letter);
    EXPECT_TRUE(w.sent().empty());
}

// Button 9 maps to 'J' and button 10 to 'I', not in numeric order. Button 5 is left out because
// every case starts from it, so each click changes the letter.
INSTANTIATE_TEST_SUITE_P(Cases, SlotButtons, ::testing::Values(
    SlotCase{"TntRadioButton1", 'A'}, SlotCase{"TntRadioButton2", 'B'}, SlotCase{"TntRadioButton3", 'C'},
    SlotCase{"TntRadioButton4", 'D'}, SlotCase{"TntRadioButton6", 'F'}, SlotCase{"TntRadioButton7", 'G'},
    SlotCase{"TntRadioButton8", 'H'}, SlotCase{"TntRadioButton10", 'I'}, SlotCase{"TntRadioButton9", 'J'}));

TEST(Reset, SetsTheDefaultsInOrderAndWithoutALinkSendsNothing)
{
    ParamsWindow w;
    // Moving each slider three steps above its minimum means every reset changes a value, so each
    // slider emits valueChanged once and the order can be recorded.
    for (int p = 0; p < ParamCount; ++p)
        w.slider(p).setPosition(w.slider(p).minimum() + 3);
    std::vector<std::string> order;
    for (int p = 0; p < ParamCount; ++p)
        QObject::connect(&w.slider(p), &QAbstractSlider::valueChanged, [&order, p] { order.emplace_back(Params[p].slider); });

    w.ui().ResetBtn->click();

    std::vector<std::string> expected;
    // Corners are reset output by output, and within an output top-right Y comes before top-right
    // X. The warp sliders follow, then loop time before loop rate.
    for (int n = 1; n <= 4; ++n)
        for (const char* stem : {"TLX", "TLY", "TRY", "TRX"})
            expected.push_back(stem + std::to_string(n) + "Bar");
    for (const char* name : {"WRHBar", "WRVBar", "WPHBar", "WPVBar", "LTBar", "LRBar"})
        expected.emplace_back(name);
    EXPECT_EQ(order, expected);
    for (int p = 0; p < ParamCount; ++p)
        EXPECT_EQ(w.slider(p).position(), Params[p].start) << Params[p].slider;
    EXPECT_TRUE(w.sent().empty());
    EXPECT_TRUE(w.ui().StatusPanel->isHidden());
}

TEST(Reset, OnASingleOutputProcessorPutsTopRightXAtItsWidthAndWritesTV1)
{
    ParamsWindow w;
    AnsweringDevice device;
    w.openLink();
    w.ctx().engine->StartModelQuery();
    w.reply("S00OPMR000");  // 1280 x 720
    w.reply("S00MDNR105");
    w.clearSent();
    // The log is cleared first and then skipped, which leaves the device's answered count at zero.
    // It then answers only the frames Reset sends, not the model query.
    device.skipSent(w);

    w.ui().ResetBtn->click();
    // In single output mode the reset write's progress bar ends at 127, one step short of a full
    // write's 128.
    EXPECT_EQ(w.ui().ProgressBar1->maximum(), 127);
    device.answerAll(w);

    for (const char* name : {"TRX1Bar", "TRX2Bar", "TRX3Bar", "TRX4Bar"})
        EXPECT_EQ(w.slider(name).position(), 1280) << name;
    // Only TV1's corners go out, with top-right X at the reported width of 1280. The warp and loop
    // defaults follow.
    EXPECT_EQ(w.sent(), (std::vector<std::string>{"S00MMB+001", "S00XAA0000", "S00YAA0000", "S00UAA1280", "S00VAA0000",
                                                  "S00HRA+100", "S00VRA+100", "S00HPA+050", "S00MMB+000", "S00VPA+050",
                                                  "S00MLR+000", "S00MLT+000"}));
}

struct ProfileCase {
    const char* profileButton;
    bool save;
    const char* frame;
};
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.profileButton << (c.save ? " save" : " load"); }

class ProfileCommands : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileCommands, SendOneFrameWhoseAnswerIsIgnored)
{
    ParamsWindow w;
    w.openLink();
    w.find<QRadioButton>(GetParam().profileButton)->click();
    // Choosing a profile button alone sends nothing; only Load or Save does.
    EXPECT_TRUE(w.sent().empty());

    (GetParam().save ? w.ui().TntButton6 : w.ui().TntButton5)->click();

    EXPECT_EQ(w.sent(), std::vector<std::string>{GetParam().frame});
    // There is one purge per command. ReplyStepIgnore turns the following reply into a no-op,
    // which is checked below with an answer that would otherwise set TLX1.
    EXPECT_EQ(w.serial().purges, 1);
    EXPECT_EQ(w.state().ReplyStep, ReplyStepIgnore);
    EXPECT_TRUE(w.ui().StatusPanel->isHidden());

    const int before = w.slider("TLX1Bar").position();
    w.reply("S00XAA0999");  // the answer changes nothing
    EXPECT_EQ(w.slider("TLX1Bar").position(), before);
    EXPECT_EQ(w.state().ReplyStep, ReplyStepIgnore);
    EXPECT_EQ(w.sent().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileCommands, ::testing::Values(
    ProfileCase{"RadioButton6", false, "S00PFL+000"},
    ProfileCase{"RadioButton8", false, "S00PFL+002"},
    ProfileCase{"RadioButton10", true, "S00PFX+004"},
    ProfileCase{"RadioButton7", true, "S00PFX+001"}));

TEST(WithoutALink, ReadWriteLoadAndSaveDoNothing)
{
    ParamsWindow w;
    for (QPushButton* button : {w.ui().ReadBtn, w.ui().WriteBtn, w.ui().TntButton5, w.ui().TntButton6})
        button->click();
    EXPECT_TRUE(w.sent().empty());
    // Without a link none of the four buttons even purges the port.
    EXPECT_EQ(w.serial().purges, 0);
    EXPECT_EQ(w.state().ReplyStep, ReplyStepIdle);
    EXPECT_TRUE(w.ui().StatusPanel->isHidden());
}

}  // namespace
