// The design page's values bound to the parameter set: typing into the boxes,
// moving the sliders, what each shows afterwards, shift mode, real-time mode and its
// live commands, and which controls take input when.

#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QPushButton>

namespace korvane::test {
namespace {

// Tests the design page's controls against the ParameterSet: each fixture holds a TestWindow, a
// ParameterControls that gives the slider and box for a parameter number, and an AnsweringDevice
// that answers the link's queries. Tests drive the controls by typing, setValue, key events and
// clicks, then compare the set's values, what the controls show, the frames written to the fake
// port and the waits started on the test clock. realTimeOn records how many clock waits already
// exist, so waitsSince returns only the waits started by live commands after that point. Tests
// that need clean state for several cases build their own window inside the loop.
class ParameterPage : public ::testing::Test {
protected:
    ParamSlider& slider(int param) { return controls.slider(param); }
    // edit() dereferences without a check, so use it only for parameters whose display is a box;
    // for a label display controls.edit returns null.
    DigitEdit& edit(int param) { return *controls.edit(param); }
    // Reads the value from the ParameterSet rather than from a control.
    int value(int param) { return w.processor().parameters().value(param); }
    // The serial link open and the model query answered (which ends shift modes).
    FakeSerialPort& openAndQuery() { return openSerialLinkAndQuery(w, device); }
    // Real Time on; the waits are counted from now.
    void realTimeOn()
    {
        // A click toggles the box, so this turns Real Time on only if it was off.
        w.ui().realTimeBox->click();
        EXPECT_TRUE(w.processor().realTime());
        startsBefore = w.clock.starts.size();
    }
    // The link is opened first because connecting ends real-time mode; switching on in the other
    // order would not leave it on.
    FakeSerialPort& liveMode()
    {
        FakeSerialPort& port = openAndQuery();
        realTimeOn();
        return port;
    }
    std::vector<int> waitsSince() const
    {
        // Copies the waits started after startsBefore; startsBefore must not exceed the current
        // count.
        return std::vector<int>(w.clock.starts.begin() + static_cast<std::ptrdiff_t>(startsBefore), w.clock.starts.end());
    }

    TestWindow w;
    ParameterControls controls{w.window()};
    AnsweringDevice device{w};
    // Stays 0 until realTimeOn, so waitsSince then returns every wait from the start.
    std::size_t startsBefore = 0;

    // corner() is constexpr, so these output 1 parameter numbers can be class constants.
    static constexpr int TLX1 = param::corner(1, ParamKind::TopLeftX);
    static constexpr int TRX1 = param::corner(1, ParamKind::TopRightX);
    static constexpr int TRY1 = param::corner(1, ParamKind::TopRightY);
};

TEST_F(ParameterPage, TypingIntoACornerBoxSetsTheValueAtEachDigitAndCapsAtTheOutputWidth)
{
    std::vector<int> values;
    // Records only changes of TLX1, one entry per value set.
    QObject::connect(&w.processor().parameters(), &ParameterSet::valueChanged, [&](int p, int v) {
        if (p == TLX1)
            values.push_back(v);
    });
    DigitEdit& box = edit(TLX1);

    // After the space selects the "0", the first digit replaces it instead of being added after
    // it.
    type(box, " ");  // a space selects the text and inserts nothing
    EXPECT_EQ(box.text(), "0");
    EXPECT_EQ(box.selectedText(), "0");
    type(box, "3000");

    // "3" gives 3, "30" 30, "300" 300; "3000" is above the 1920 maximum, so the value is capped at
    // 1920.
    EXPECT_EQ(values, (std::vector<int>{3, 30, 300, 1920}));
    EXPECT_EQ(box.text(), "1920");
    EXPECT_EQ(slider(TLX1).value(), 1920);
}

TEST_F(ParameterPage, EmptyingABoxShowsZeroAndTheValueFollows)
{
    const int p = param::corner(2, ParamKind::TopRightY);
    // Set through the ParameterSet, so the box and slider show 500 before any typing.
    w.processor().parameters().setValue(p, 500);
    ASSERT_EQ(edit(p).text(), "500");
    ASSERT_EQ(slider(p).value(), 500);

    // The space selects "500" and the backspace deletes it; the empty box then shows "0" and the
    // value becomes 0.
    type(edit(p), " \b");

    EXPECT_EQ(edit(p).text(), "0");
    EXPECT_EQ(value(p), 0);
    EXPECT_EQ(slider(p).value(), 0);
}

TEST_F(ParameterPage, DeleteRemovesTheDigitAfterTheCursorAndTheValueFollows)
{
    const int p = param::corner(2, ParamKind::TopLeftX);
    w.processor().parameters().setValue(p, 123);
    DigitEdit& box = edit(p);
    // With the cursor before the first digit, Delete removes the "1" of "123".
    box.setCursorPosition(0);
    // On X11 the Delete key carries the text U+007F.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
    // sendEvent delivers the key at once, so the text can be checked on the next line.
    QApplication::sendEvent(&box, &del);
    EXPECT_EQ(box.text(), "23");
    EXPECT_EQ(value(p), 23);
    EXPECT_EQ(slider(p).value(), 23);
}

TEST_F(ParameterPage, LettersAndSignsNeverReachABoxAndPastedTextKeepsItsDigits)
{
    const int p = param::corner(3, ParamKind::TopLeftY);
    // The space selects "0", the "1" replaces it, "a" and "-" are dropped and the "2" is added,
    // leaving "12".
    type(edit(p), " 1a-2");
    EXPECT_EQ(edit(p).text(), "12");
    EXPECT_EQ(value(p), 12);

    const int q = param::corner(2, ParamKind::TopLeftX);
    edit(q).selectAll();
    // insert() goes around key handling, so the box's own digit filter must remove the sign and
    // the letter.
    edit(q).insert(QStringLiteral("-1a2"));  // what a paste inserts
    EXPECT_EQ(edit(q).text(), "12");
    EXPECT_EQ(value(q), 12);
}

// Texts put into a box as the user's input: the rules of TypedText, and what the
// box shows afterwards.
TEST_F(ParameterPage, BoxesShowWhatTheirRulesMakeOfATypedNumber)
{
    struct Case {
        int param;
        const char* text;
        const char* shown;
        int value;
    };
    // Caps: corner X 1920, corner Y 1080, warp position 100, loop time 600; a leading zero is
    // dropped, an empty box or one with no digits gives 0, and a number too large for 32 bits
    // gives 0, not a cap.
    const Case cases[] = {
        {TLX1, "1921", "1920", 1920},
        {param::corner(4, ParamKind::TopRightY), "1081", "1080", 1080},
        {TLX1, "-5", "5", 5},  // a box keeps only digits, whoever sets it
        {param::corner(2, ParamKind::TopLeftY), "0123", "123", 123},
        {param::corner(3, ParamKind::TopRightX), "", "0", 0},
        {param::corner(3, ParamKind::TopRightX), "99999999999", "0", 0},  // not a 32-bit number
        {param::WPH, "101", "100", 100},
        {param::WPV, "", "0", 0},
        {param::LT, "601", "600", 600},
        {param::LT, "abc", "0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Params[c.param].name) + " '" + c.text + "'");
        // setText is treated as the user's input, so it goes through the same rules as typing.
        edit(c.param).setText(QString::fromLatin1(c.text));
        EXPECT_EQ(edit(c.param).text(), QLatin1String(c.shown));
        EXPECT_EQ(value(c.param), c.value);
        EXPECT_EQ(slider(c.param).value(), c.value);
    }
}

TEST_F(ParameterPage, EverySliderTakesTheKeyboardFocusAndItsKeysSetTheValue)
{
    for (int p = 0; p < ParamCount; ++p)
        EXPECT_EQ(slider(p).focusPolicy() & Qt::StrongFocus, Qt::StrongFocus) << Params[p].name;
    const int p = param::corner(2, ParamKind::TopLeftY);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(&slider(p), &end);
    // End moves to the slider's maximum, 1080 for a top-left Y; Home moves to 0.
    EXPECT_EQ(value(p), 1080);
    EXPECT_EQ(edit(p).text(), "1080");
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    QApplication::sendEvent(&slider(p), &home);
    EXPECT_EQ(value(p), 0);
    EXPECT_EQ(edit(p).text(), "0");
}

TEST_F(ParameterPage, ValuesSetByAnyoneShowInTheirSlidersBoxesAndLabels)
{
    ParameterSet& parameters = w.processor().parameters();
    parameters.setValue(param::WRV, 180);
    parameters.setValue(param::WPH, 12);
    parameters.setValue(param::LR, 10);
    EXPECT_EQ(w.ui().warpRatioVLabel->text(), "180");
    EXPECT_EQ(slider(param::WRV).value(), 180);
    EXPECT_EQ(edit(param::WPH).text(), "12");
    EXPECT_EQ(w.ui().loopRangeLabel->text(), "10");

    // A lowered maximum shows in the slider's range and pulls the value down.
    parameters.setCornerMaxima(800, 600);
    EXPECT_EQ(slider(TRX1).maximum(), 800);
    EXPECT_EQ(slider(TRX1).value(), 800);
    EXPECT_EQ(edit(TRX1).text(), "800");
}

TEST_F(ParameterPage, LiveCommandsGoOutAsTheValuesChangeWithTheirWaits)
{
    FakeSerialPort& port = liveMode();
    w.ui().slot2Radio->click();
    // One frame per change goes out while live mode is on.
    slider(param::corner(2, ParamKind::TopLeftY)).setValue(1080);
    // The clock is advanced past the 60 ms wait of the first command before the next value
    // changes.
    w.clock.advance(60);
    slider(param::WRH).setValue(150);
    w.clock.advance(10);
    // Typed digit by digit, each after the wait of the one before.
    edit(param::LT).setFocus();
    // Focus and a space select the box's text, so the first digit replaces it.
    type(edit(param::LT), " ");
    // "4", "45", "450" are set one digit at a time, each sent after the 10 ms wait of the one
    // before.
    for (const char* digit : {"4", "5", "0"}) {
        type(edit(param::LT), digit);
        w.clock.advance(10);
    }

    EXPECT_EQ(framesOn(port), (std::vector<std::string>{"S00YBB1080", "S00HRB+150", "S00MLT+004", "S00MLT+045",
                                                         "S00MLT+450"}));
    // One wait is started for each frame, in the same order as the frames.
    EXPECT_EQ(waitsSince(), (std::vector<int>{60, 10, 10, 10, 10}));
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(ParameterPage, WithTheGateClosedValuesAndBoxesChangeButNothingIsSent)
{
    enum class Gate { NoLink, RealTimeOff, SequenceRunning };
    // Each gate gets a fresh window, so no link or mode carries over from the case before.
    for (Gate gate : {Gate::NoLink, Gate::RealTimeOff, Gate::SequenceRunning}) {
        SCOPED_TRACE(static_cast<int>(gate));
        TestWindow window;
        ParameterControls c(window.window());
        AnsweringDevice answering(window);
        FakeSerialPort* port = nullptr;
        if (gate != Gate::NoLink) {
            port = &openSerialLinkAndQuery(window, answering);
            if (gate == Gate::SequenceRunning)
                window.ui().readButton->click();
            else
                window.ui().realTimeBox->click();  // on, and off again
        }
        // The box ends checked in every case but RealTimeOff, so there only the missing link or
        // the running sequence closes the gate.
        window.ui().realTimeBox->setChecked(gate != Gate::RealTimeOff);
        // Frames written before the moves are counted so only new writes are compared.
        const std::size_t before = port ? port->written.size() : 0;

        // One of each display kind: a corner box, the warp-ratio label and the loop-time box.
        c.slider(TLX1).setValue(40);
        c.slider(param::WRH).setValue(40);
        c.slider(param::LT).setValue(40);

        EXPECT_EQ(c.edit(TLX1)->text(), "40");
        EXPECT_EQ(window.ui().warpRatioHLabel->text(), "40");
        EXPECT_EQ(c.edit(param::LT)->text(), "40");
        if (port) {
            EXPECT_EQ(port->written.size(), before);
        }
    }
}

TEST_F(ParameterPage, ShiftModeMovesTheTopRightCornerAlongAndRefusesAMoveOutOfRange)
{
    FakeSerialPort& port = openAndQuery();
    // Before shift mode TLX1 is 100 and TRX1 1900; switching shift mode on takes 100 as the
    // anchor.
    slider(TLX1).setValue(100);
    slider(TRX1).setValue(1900);
    w.ui().tv1ShiftModeBox->click();
    EXPECT_TRUE(w.processor().parameters().shiftMode(1));
    EXPECT_EQ(w.processor().parameters().anchorX(1), 100);
    // In shift mode the top-right controls take no input; they follow the top-left corner.
    EXPECT_FALSE(slider(TRX1).isEnabled());
    EXPECT_FALSE(edit(TRY1).isEnabled());
    realTimeOn();

    // Moving top-left X from 100 to 110 moves top-right X by the same 10, to 1910.
    slider(TLX1).setValue(110);
    w.clock.advance(200);

    // Four frames go out in this order, with waits of 10, 60, 10 and 60 ms.
    EXPECT_EQ(framesOn(port), (std::vector<std::string>{"S00MMB+001", "S00UAA1910", "S00MMB+000", "S00XAA0110"}));
    EXPECT_EQ(waitsSince(), (std::vector<int>{10, 60, 10, 60}));
    EXPECT_EQ(slider(TRX1).value(), 1910);
    EXPECT_EQ(edit(TRX1).text(), "1910");
    EXPECT_FALSE(slider(TRX1).isEnabled());
    EXPECT_EQ(w.processor().parameters().anchorX(1), 110);

    port.written.clear();
    // 140 would push top-right X to 1940, past the 1920 maximum, so the move is refused and
    // top-left X goes back to the anchor 110.
    slider(TLX1).setValue(140);  // would need 1940
    w.clock.advance(200);

    EXPECT_EQ(slider(TLX1).value(), 110);
    EXPECT_EQ(edit(TLX1).text(), "110");
    EXPECT_EQ(slider(TRX1).value(), 1910);
    EXPECT_EQ(w.processor().parameters().anchorX(1), 110);
    // The anchor value goes out again; 140 never does.
    EXPECT_EQ(framesOn(port), (std::vector<std::string>{"S00MMB+000", "S00XAA0110"}));
}

// A write error ends the live commands with one message; the move itself stands.
TEST_F(ParameterPage, ASendErrorInAShiftMoveShowsOneMessage)
{
    FakeSerialPort& port = openAndQuery();
    slider(TLX1).setValue(100);
    slider(TRX1).setValue(1900);
    w.ui().tv1ShiftModeBox->click();
    realTimeOn();
    // Every write to the port fails from here on with this error text.
    port.writeError = "WriteFile function failed (Error: 5)";

    slider(TLX1).setValue(110);
    w.clock.advance(200);
    QCoreApplication::processEvents();  // the message shows once the move has been handled

    EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{ShownMessage::DefaultError,
                                                              QStringLiteral("WriteFile function failed (Error: 5)")}}));
    EXPECT_EQ(w.processor().parameters().anchorX(1), 110);
    EXPECT_EQ(edit(TLX1).text(), "110");
    EXPECT_EQ(edit(TRX1).text(), "1910");
    // After the error the live-command sender is idle again, while the values keep the move.
    EXPECT_FALSE(w.processor().live().isBusy());
}

// A port that takes nothing: live commands wait in the link while the slider moves
// on, and 2 s on they are dropped with one message; what waited to go out is
// dropped too, and the values stand.
TEST_F(ParameterPage, LiveCommandsThePortTakesNothingOfEndWithOneMessage)
{
    FakeSerialPort& port = liveMode();
    // With room 0 the port accepts no bytes, so each command waits in the link.
    port.room = 0;
    // Ten values, 101 to 110, set 20 ms apart.
    for (int value = 101; value <= 110; ++value) {
        slider(param::LT).setValue(value);
        w.clock.advance(20);
    }
    // 2 s on, the waiting commands are dropped and one message is queued.
    w.clock.advance(2000);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{ShownMessage::DefaultError,
                                                              QStringLiteral("WriteFile function failed (Error: 110)")}}));
    EXPECT_FALSE(w.processor().live().isBusy());
    EXPECT_EQ(edit(param::LT).text(), "110");
    EXPECT_TRUE(w.processor().isOpen());
    // No timers remain after the drop, so nothing waits to be sent later.
    EXPECT_EQ(w.clock.activeTimers(), 0);

    // With room set back to -1, the next change goes out as the only frame; nothing dropped
    // earlier is sent.
    port.room = -1;
    slider(param::LT).setValue(120);
    EXPECT_EQ(framesOn(port), std::vector<std::string>{"S00MLT+120"});
}

TEST_F(ParameterPage, ShiftModeFollowsTopLeftYAndSwitchingOffFreesTheTopRightCorner)
{
    const int tly3 = param::corner(3, ParamKind::TopLeftY);
    const int try3 = param::corner(3, ParamKind::TopRightY);
    const int trx3 = param::corner(3, ParamKind::TopRightX);
    // Top-right Y starts 10 above top-left Y, and shift mode keeps that distance.
    slider(tly3).setValue(20);
    slider(try3).setValue(30);
    w.ui().tv3ShiftModeBox->click();

    // Setting 25 moves top-right Y to 35 and makes 25 the new Y anchor.
    edit(tly3).setText(QStringLiteral("25"));
    EXPECT_EQ(slider(try3).value(), 35);
    EXPECT_EQ(w.processor().parameters().anchorY(3), 25);

    // A second click switches shift mode off and gives the top-right controls back their input.
    w.ui().tv3ShiftModeBox->click();
    for (int p : {trx3, try3}) {
        EXPECT_TRUE(slider(p).isEnabled()) << Params[p].name;
        EXPECT_TRUE(edit(p).isEnabled()) << Params[p].name;
    }
    // Without shift mode the top-left corner moves alone.
    slider(tly3).setValue(0);
    EXPECT_EQ(slider(try3).value(), 35);
}

TEST_F(ParameterPage, RealTimeTakesTheBoxesAndSequenceButtonsOutOfUseButNotTheLoopTimeOrTheSliders)
{
    for (bool single : {false, true}) {
        SCOPED_TRACE(single ? "single output" : "four outputs");
        TestWindow window;
        ParameterControls c(window.window());
        // In single-output mode only output 1 is in use.
        window.processor().parameters().setSingleOutputMode(single);
        window.ui().realTimeBox->click();
        ASSERT_TRUE(window.processor().realTime());
        for (int p = 0; p < ParamCount; ++p) {
            if (!c.edit(p))
                continue;
            // In real time the loop-time box is the only box that takes input.
            EXPECT_EQ(c.edit(p)->isEnabled(), p == param::LT) << Params[p].name;
            // Sliders of an output out of use stay out of use.
            EXPECT_EQ(c.slider(p).isEnabled(), !single || Params[p].output <= 1) << Params[p].name;
        }
        // Reset, read and write cannot be used while real time is on.
        for (QPushButton* button : {window.ui().resetButton, window.ui().readButton, window.ui().writeButton})
            EXPECT_FALSE(button->isEnabled());

        // A second click ends real time; the corner boxes come back, but only for output 1 when in
        // single-output mode.
        window.ui().realTimeBox->click();
        for (int p = 0; p < CornerParamCount; ++p)
            EXPECT_EQ(c.edit(p)->isEnabled(), !single || Params[p].output == 1) << Params[p].name;
        EXPECT_TRUE(window.ui().resetButton->isEnabled());
        // Read stays disabled because it needs an open link.
        EXPECT_FALSE(window.ui().readButton->isEnabled()) << "no link is open";
    }
}

TEST_F(ParameterPage, ConnectingOrClosingEndsRealTimeMode)
{
    w.ui().serialRadio->click();
    // Real Time is switched on before connecting, and the connect click switches it off.
    w.ui().realTimeBox->click();
    w.ui().connectButton->click();
    EXPECT_FALSE(w.ui().realTimeBox->isChecked());
    EXPECT_FALSE(w.processor().realTime());
    w.clock.advance(100);
    w.ui().realTimeBox->click();
    // The second click on the connect button closes the link, which also ends real-time mode.
    w.ui().connectButton->click();
    EXPECT_FALSE(w.processor().isOpen());
    EXPECT_FALSE(w.ui().realTimeBox->isChecked());
    EXPECT_FALSE(w.processor().realTime());
}

}  // namespace
}  // namespace korvane::test
