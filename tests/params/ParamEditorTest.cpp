/*
 * Tests how the parameters window's sliders and digit boxes edit values and, in real-time mode,
 * send live frames. Typing, pasting or setting text in a DigitEdit keeps only its digits and caps
 * the number at the slider's limit. It also moves the paired slider, which updates the box in
 * turn. A slider move sends its frame only when a link is open, real-time mode is on and no status
 * panel is shown. Shift mode ties each output's top-right corner to its top-left corner through an
 * anchor in shiftAnchors.
 */
#include "ParamsFixture.h"

#include "app/AppState.h"
#include "params/ParamEditor.h"

#include <QCheckBox>
#include <QPushButton>

using namespace korvane;
using namespace korvane::test;

namespace {

class Editor : public ::testing::Test {
protected:
    // Opens the link, turns on real-time mode and empties the sent log and waits, so expectations
    // see only the frames caused by the test's own moves. It must run after any setup moves.
    void liveMode()
    {
        w.openLink();
        w.ui().RealTimeMode->setChecked(true);
        w.clearSent();
    }
    ParamsWindow w;
};

TEST_F(Editor, TypingIntoACornerBoxMovesTheSliderAtEachDigitAndCapsAtTheOutputWidth)
{
    std::vector<int> positions;
    QObject::connect(&w.slider("TLX1Bar"), &QAbstractSlider::valueChanged, [&](int v) { positions.push_back(v); });
    DigitEdit& box = w.edit("TLX1Edit");

    ParamsWindow::type(box, " ");  // a space selects the text and inserts nothing
    EXPECT_EQ(box.text(), "0");
    EXPECT_EQ(box.selectedText(), "0");
    ParamsWindow::type(box, "3000");

    // The box starts with '0' selected, so the first digit replaces it. Each digit moves the
    // slider, and 3000 is capped at 1920, the limit of TV1's top-left X.
    EXPECT_EQ(positions, (std::vector<int>{3, 30, 300, 1920}));
    EXPECT_EQ(box.text(), "1920");
    EXPECT_EQ(w.slider("TLX1Bar").position(), 1920);
    // No link is open, so the moves stay local.
    EXPECT_TRUE(w.sent().empty());
}

TEST_F(Editor, EmptyingABoxShowsZeroAndMovesTheSliderToZero)
{
    w.slider("TRY2Bar").setPosition(500);
    DigitEdit& box = w.edit("TRY2Edit");
    ASSERT_EQ(box.text(), "500");

    // The space selects all the text and the backspace removes it; an empty box reads as zero.
    ParamsWindow::type(box, " \b");

    EXPECT_EQ(box.text(), "0");
    EXPECT_EQ(w.slider("TRY2Bar").position(), 0);
}

TEST_F(Editor, DeleteRemovesTheDigitAfterTheCursorAndTheSliderFollows)
{
    w.slider("TLX2Bar").setPosition(123);
    DigitEdit& box = w.edit("TLX2Edit");
    box.setCursorPosition(0);
    // On X11 the Delete key carries the text U+007F.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
    QApplication::sendEvent(&box, &del);
    // With the cursor before '1', Delete turns 123 into 23, and the slider follows.
    EXPECT_EQ(box.text(), "23");
    EXPECT_EQ(w.slider("TLX2Bar").position(), 23);
}

TEST_F(Editor, LettersAndSignsNeverReachABox)
{
    DigitEdit& box = w.edit("TLY3Edit");
    // After the space selects the text, 'a' and '-' are dropped, so only 1 and 2 arrive.
    ParamsWindow::type(box, " 1a-2");
    EXPECT_EQ(box.text(), "12");
    EXPECT_EQ(w.slider("TLY3Bar").position(), 12);
}

TEST_F(Editor, PastedTextKeepsOnlyItsDigits)
{
    DigitEdit& box = w.edit("TLX2Edit");
    box.selectAll();
    box.insert(QStringLiteral("-1a2"));  // what a paste inserts
    EXPECT_EQ(box.text(), "12");
    EXPECT_EQ(w.slider("TLX2Bar").position(), 12);
}

// Texts set by code, as the settings file or a reply would.
struct EditCase {
    const char* edit;
    const char* slider;
    const char* text;
    const char* shown;
    int position;
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.edit << " '" << c.text << "'"; }

class EditLimits : public ::testing::TestWithParam<EditCase> {};

// setTextValue uses the same filter as typing. Non-digits and leading zeros go, an empty or
// unparsable number becomes 0, and a value above the slider's maximum becomes the maximum.
TEST_P(EditLimits, NumbersAboveTheLimitAreReplacedByIt)
{
    ParamsWindow w;
    const EditCase& c = GetParam();
    w.edit(c.edit).setTextValue(QString::fromLatin1(c.text));
    EXPECT_EQ(w.edit(c.edit).text(), QLatin1String(c.shown));
    EXPECT_EQ(w.slider(c.slider).position(), c.position);
}

// Corner X limits are 1920 and corner Y limits 1080; WPH caps at 100 and LT at 600.
INSTANTIATE_TEST_SUITE_P(Cases, EditLimits, ::testing::Values(
    EditCase{"TLX1Edit", "TLX1Bar", "1921", "1920", 1920},
    EditCase{"TRY4Edit", "TRY4Bar", "1081", "1080", 1080},
    EditCase{"TLX1Edit", "TLX1Bar", "-5", "5", 5},  // a box keeps only digits, whoever sets it
    EditCase{"TLY2Edit", "TLY2Bar", "0123", "123", 123},
    EditCase{"TRX3Edit", "TRX3Bar", "", "0", 0},
    EditCase{"TRX3Edit", "TRX3Bar", "99999999999", "0", 0},  // not a 32-bit number
    EditCase{"WPHEdit", "WPHBar", "101", "100", 100},
    EditCase{"WPVEdit", "WPVBar", "", "0", 0},
    EditCase{"LTEdit", "LTBar", "601", "600", 600},
    EditCase{"LTEdit", "LTBar", "abc", "0", 0}));

// The live command of every kind of slider, with the wait after it.
struct LiveCase {
    const char* slider;
    int position;
    const char* frame;
    int wait;
};
void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.slider << " " << c.position; }

class LiveCommands : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveCommands, ASliderMoveSendsItsFrameAndWaits)
{
    ParamsWindow w;
    w.openLink();
    w.ui().RealTimeMode->setChecked(true);
    w.ui().TntRadioButton2->click();  // slot 2: 'B'
    w.state().ReplyStep = 301;        // a model query in progress
    w.clearSent();

    const LiveCase& c = GetParam();
    w.slider(c.slider).setPosition(c.position);

    EXPECT_EQ(w.sent(), std::vector<std::string>{c.frame});
    // Each corner frame is followed by a wait of 60, and each warp or loop frame by a wait of 10.
    EXPECT_EQ(w.clock.waits, std::vector<int>{c.wait});
    // Only TV1's top-left X makes the engine ignore the replies that follow.
    EXPECT_EQ(w.state().ReplyStep, std::string(c.slider) == "TLX1Bar" ? ReplyStepIgnore : 301);
}

// Corner frames carry slot letter B at index 4 and the output letter at index 5; warp frames carry
// B at index 5. LRBar at 10 ends in ':', which is '0' plus 10 in ASCII, while 3 goes out as '003'.
INSTANTIATE_TEST_SUITE_P(Cases, LiveCommands, ::testing::Values(
    LiveCase{"TLX1Bar", 7, "S00XBA0007", 60},
    LiveCase{"TLY2Bar", 1080, "S00YBB1080", 60},
    LiveCase{"TRX3Bar", 1234, "S00UBC1234", 60},
    LiveCase{"TRY4Bar", 45, "S00VBD0045", 60},
    LiveCase{"TLX4Bar", 99, "S00XBD0099", 60},
    LiveCase{"WRHBar", 150, "S00HRB+150", 10},
    LiveCase{"WRVBar", 25, "S00VRB+025", 10},
    LiveCase{"WPHBar", 75, "S00HPB+075", 10},
    LiveCase{"WPVBar", 100, "S00VPB+100", 10},
    LiveCase{"LRBar", 10, "S00MLR+00:", 10},
    LiveCase{"LRBar", 3, "S00MLR+003", 10},
    LiveCase{"LTBar", 450, "S00MLT+450", 10}));

// Each of the three conditions blocks a live send on its own.
enum class Gate { NoLink, RealTimeOff, SequenceRunning };

class LiveGateClosed : public ::testing::TestWithParam<Gate> {};

TEST_P(LiveGateClosed, ValuesAndBoxesChangeButNothingIsSent)
{
    ParamsWindow w;
    w.openLink();
    w.ui().RealTimeMode->setChecked(true);
    switch (GetParam()) {
    case Gate::NoLink: w.state().LinkOpen = false; break;
    case Gate::RealTimeOff: w.ui().RealTimeMode->setChecked(false); break;
    // A shown status panel is how the editor sees that a read or write sequence is running.
    case Gate::SequenceRunning: w.ui().StatusPanel->show(); break;
    }
    w.clearSent();

    w.slider("TLX1Bar").setPosition(40);
    w.slider("WRHBar").setPosition(40);
    w.slider("LTBar").setPosition(40);

    EXPECT_EQ(w.edit("TLX1Edit").text(), "40");
    EXPECT_EQ(w.ui().WRHVal->text(), "40");
    EXPECT_EQ(w.edit("LTEdit").text(), "40");
    EXPECT_TRUE(w.sent().empty());
    EXPECT_TRUE(w.clock.waits.empty());
    // Boxes and value labels still follow the sliders; only sending, waiting and the reply step
    // are held back.
    EXPECT_EQ(w.state().ReplyStep, ReplyStepIdle);
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveGateClosed, ::testing::Values(Gate::NoLink, Gate::RealTimeOff, Gate::SequenceRunning));

TEST_F(Editor, TypingIntoTheLoopTimeBoxInRealTimeModeSendsEachValue)
{
    liveMode();
    DigitEdit& box = w.edit("LTEdit");
    ASSERT_TRUE(box.isEnabled());

    // The space only selects the initial '0', so the three digits give 4, 45 and 450, each sent
    // with its own wait of 10.
    ParamsWindow::type(box, " 450");

    EXPECT_EQ(w.sent(), (std::vector<std::string>{"S00MLT+004", "S00MLT+045", "S00MLT+450"}));
    EXPECT_EQ(w.clock.waits, (std::vector<int>{10, 10, 10}));
}

TEST_F(Editor, ShiftModeMovesTheTopRightCornerAlongAndRefusesAMoveOutOfRange)
{
    w.slider("TLX1Bar").setPosition(100);
    w.slider("TRX1Bar").setPosition(1900);
    w.ui().TV1ShiftMode->setChecked(true);
    // Turning shift mode on records the current top-left corner as the anchor and locks TV1's
    // top-right slider and boxes.
    EXPECT_EQ(w.state().shiftAnchors[0].x, 100);
    EXPECT_FALSE(w.slider("TRX1Bar").isEnabled());
    EXPECT_FALSE(w.edit("TRY1Edit").isEnabled());
    // liveMode comes after setup so the setup moves are not in the log.
    liveMode();

    w.slider("TLX1Bar").setPosition(110);

    // A move of 10 from the anchor shifts top-right X from 1900 to 1910. That frame goes out
    // first, wrapped in MMB+001 and MMB+000, then the top-left X frame follows. Each corner frame
    // waits 60 and each MMB frame 10.
    EXPECT_EQ(w.sent(), (std::vector<std::string>{"S00MMB+001", "S00UAA1910", "S00MMB+000", "S00XAA0110"}));
    EXPECT_EQ(w.clock.waits, (std::vector<int>{10, 60, 10, 60}));
    EXPECT_EQ(w.slider("TRX1Bar").position(), 1910);
    EXPECT_EQ(w.edit("TRX1Edit").text(), "1910");
    EXPECT_FALSE(w.slider("TRX1Bar").isEnabled());
    EXPECT_EQ(w.state().shiftAnchors[0].x, 110);

    w.clearSent();
    w.slider("TLX1Bar").setPosition(140);  // would need 1940

    // 1910 plus 30 would be 1940, above the 1920 limit, so the move is refused. The slider returns
    // to the anchor, and nothing is sent for the partner.
    EXPECT_EQ(w.slider("TLX1Bar").position(), 110);
    EXPECT_EQ(w.edit("TLX1Edit").text(), "110");
    EXPECT_EQ(w.slider("TRX1Bar").position(), 1910);
    EXPECT_EQ(w.state().shiftAnchors[0].x, 110);
    // The anchor value goes out again; 140 never does.
    EXPECT_EQ(w.sent(), (std::vector<std::string>{"S00MMB+000", "S00XAA0110"}));
}

TEST_F(Editor, ASendErrorInsideTheShiftChainEndsTheWholeMoveWithOneMessage)
{
    w.slider("TLX1Bar").setPosition(100);
    w.slider("TRX1Bar").setPosition(1900);
    w.ui().TV1ShiftMode->setChecked(true);
    liveMode();
    w.serial().writeWhileClosed = false;  // every write now fails: "Port Not Open"

    w.slider("TLX1Bar").setPosition(110);

    // The partner's failed send ends the top-left handling too: no anchor update,
    // no box update, no further frame, and a single error box.
    ASSERT_EQ(w.dialogs.messages.size(), 1u);
    EXPECT_EQ(w.dialogs.messages[0].kind, ShownMessage::DefaultError);
    EXPECT_EQ(w.state().shiftAnchors[0].x, 100);
    EXPECT_EQ(w.edit("TLX1Edit").text(), "100");
    // The partner slider had already moved to 1910 when its send failed, so its box shows that
    // value. The anchor and the top-left box keep 100.
    EXPECT_EQ(w.edit("TRX1Edit").text(), "1910");
    // No frame got out, so no wait was recorded.
    EXPECT_TRUE(w.clock.waits.empty());
}

TEST_F(Editor, ShiftModeFollowsTopLeftYAndSwitchingOffFreesTheTopRightCorner)
{
    w.slider("TLY3Bar").setPosition(20);
    w.slider("TRY3Bar").setPosition(30);
    w.ui().TV3ShiftMode->setChecked(true);

    // Setting the box by code follows the same path as a slider move. Going from 20 to 25 moves
    // top-right Y by 5, from 30 to 35, and TV3's anchor becomes 25.
    w.edit("TLY3Edit").setTextValue(QStringLiteral("25"));
    EXPECT_EQ(w.slider("TRY3Bar").position(), 35);
    EXPECT_EQ(w.state().shiftAnchors[2].y, 25);

    w.ui().TV3ShiftMode->setChecked(false);
    for (const char* name : {"TRX3Bar", "TRY3Bar"})
        EXPECT_TRUE(w.slider(name).isEnabled()) << name;
    for (const char* name : {"TRX3Edit", "TRY3Edit"})
        EXPECT_TRUE(w.edit(name).isEnabled()) << name;
    // Without shift mode the top-left corner moves alone.
    w.slider("TLY3Bar").setPosition(0);
    EXPECT_EQ(w.slider("TRY3Bar").position(), 35);
}

TEST(RealTimeSwitch, DisablesTheBoxesAndSequenceButtonsButNotLoopTimeOrSliders)
{
    // The same checks run first for four outputs, then for single output mode.
    for (bool single : {false, true}) {
        SCOPED_TRACE(single ? "single output" : "four outputs");
        ParamsWindow w;
        w.state().SingleOutputMode = single;
        w.ui().RealTimeMode->setChecked(true);
        for (int p = 0; p < CornerParamCount; ++p) {
            const bool tv1 = Params[p].output == 1;
            // In real-time mode TV1's corner boxes are always disabled. The other outputs' boxes
            // stay enabled only in single output mode.
            EXPECT_EQ(w.edit(std::string(Params[p].display).c_str()).isEnabled(), !tv1 && single) << Params[p].display;
        }
        for (const char* name : {"WPHEdit", "WPVEdit"})
            EXPECT_FALSE(w.edit(name).isEnabled()) << name;
        // Reset, Read and Write are off while real-time mode is on, but the loop time box and
        // every slider stay usable.
        for (QPushButton* button : {w.ui().ResetBtn, w.ui().ReadBtn, w.ui().WriteBtn})
            EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(w.edit("LTEdit").isEnabled());
        for (int p = 0; p < ParamCount; ++p)
            EXPECT_TRUE(w.slider(p).isEnabled());
        EXPECT_TRUE(w.sent().empty());

        // Turning real-time mode off enables every corner box again.
        w.ui().RealTimeMode->setChecked(false);
        for (int p = 0; p < CornerParamCount; ++p)
            EXPECT_TRUE(w.edit(std::string(Params[p].display).c_str()).isEnabled());
        EXPECT_TRUE(w.ui().ReadBtn->isEnabled());
    }
}

TEST_F(Editor, EverySliderTakesTheKeyboardFocusSoHomeAndEndReachItsLimits)
{
    for (int p = 0; p < ParamCount; ++p) {
        ParamSlider& slider = w.slider(p);
        // StrongFocus lets a slider take focus, so the End and Home keys reach it: End gives TLY2
        // its 1080 maximum and Home gives it 0.
        EXPECT_EQ(slider.focusPolicy() & Qt::StrongFocus, Qt::StrongFocus) << Params[p].slider;
    }
    ParamSlider& slider = w.slider("TLY2Bar");
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(&slider, &end);
    EXPECT_EQ(w.edit("TLY2Edit").text(), "1080");
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    QApplication::sendEvent(&slider, &home);
    EXPECT_EQ(w.edit("TLY2Edit").text(), "0");
}

TEST_F(Editor, WarpAndLoopSlidersUpdateTheirDisplays)
{
    // Rotation and loop rate show their value in a label; the warp position shows it in a digit
    // box.
    w.slider("WRVBar").setPosition(180);
    w.slider("WPHBar").setPosition(12);
    w.slider("LRBar").setPosition(10);
    EXPECT_EQ(w.ui().WRVVal->text(), "180");
    EXPECT_EQ(w.edit("WPHEdit").text(), "12");
    EXPECT_EQ(w.ui().LRVal->text(), "10");
}

}  // namespace
