/*
 * Exercises ParamSlider, DigitEdit, IpAddressEdit and EventGuard by calling their setters and
 * sending synthetic key events through QApplication::sendEvent, then checking text, position and
 * emitted signals. The slider tests share a fixture that records every valueChanged value and
 * checks, inside each change, that the slider is already enabled. The edit tests type through
 * typeText, which sends one key press per character with the character as event text. The
 * EventGuard tests pass a RecordingDialogs object that collects each shown message. The tests then
 * check how many errors reach the user and whether the surrounding action goes on.
 */
#include "support/RecordingDialogs.h"
#include "ui/Controls.h"
#include "ui/EventGuard.h"
#include "ui/Events.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace korvane;
using korvane::test::RecordingDialogs;
using korvane::test::ShownMessage;

namespace {

// A slider with a change counter that records the position seen inside the change.
struct SliderFixture : ::testing::Test {
    ParamSlider slider;
    std::vector<int> changes;
    void SetUp() override
    {
        // The range 0..1920 gives the clamping cases a limit at each end.
        slider.setRange(0, 1920);
        // The start value is set before the handler is connected, so it is never recorded as a
        // change.
        slider.setValue(100);
        QObject::connect(&slider, &QScrollBar::valueChanged, [this](int v) {
            // This runs for every recorded change in every slider test, so any change that leaves
            // the slider disabled fails here as well as in its own test.
            EXPECT_TRUE(slider.isEnabled()) << "a changed slider is enabled before its handler runs";
            changes.push_back(v);
        });
    }
};

TEST_F(SliderFixture, SetPositionClampsAndRaisesOnlyOnRealChange)
{
    // The rows run in order against one slider, so each row starts from the position the previous
    // row left. The first {2500} clamps 100 to 1920 and raises once, while the second {2500} finds
    // 1920 already set and raises nothing. Likewise {-5} raises once and then not again, and {7}
    // raises because it moves from 0.
    struct Case {
        int set;
        int expected;
        bool raises;
    } cases[] = {{2500, 1920, true}, {2500, 1920, false}, {1920, 1920, false},
                 {-5, 0, true},      {-5, 0, false},      {7, 7, true}};
    for (const auto& c : cases) {
        changes.clear();
        slider.setPosition(c.set);
        EXPECT_EQ(slider.position(), c.expected) << "set " << c.set;
        EXPECT_EQ(changes.size(), c.raises ? 1u : 0u) << "set " << c.set;
    }
}

TEST_F(SliderFixture, RealChangeEnablesDisabledSlider)
{
    slider.setEnabled(false);
    slider.setPosition(100);  // same value: stays disabled
    EXPECT_FALSE(slider.isEnabled());
    // Moving from 100 to 200 is a real change, so the slider becomes enabled and the single
    // recorded value is 200.
    slider.setPosition(200);
    EXPECT_TRUE(slider.isEnabled());
    EXPECT_EQ(changes, std::vector<int>{200});
}

TEST_F(SliderFixture, LoweringMaximumClampsWithAChange)
{
    slider.setPosition(1500);
    changes.clear();
    // Disabling first shows that a clamp caused by the new maximum re-enables the slider, just as
    // setPosition does.
    slider.setEnabled(false);
    // 1280 is below the position 1500, so the position is clamped to 1280 and that clamp is
    // recorded as exactly one change.
    slider.setMaximumValue(1280);
    EXPECT_EQ(slider.position(), 1280);
    EXPECT_EQ(changes, std::vector<int>{1280});
    EXPECT_TRUE(slider.isEnabled());

    changes.clear();
    slider.setPosition(1000);
    changes.clear();
    // 1000 lies inside 0..1200, so neither the position nor the change list moves.
    slider.setMaximumValue(1200);  // position within the new range: nothing happens
    EXPECT_EQ(changes.size(), 0u);
}

TEST_F(SliderFixture, UserKeysGoThroughTheSameSetter)
{
    slider.setPosition(10);
    changes.clear();
    // End and Home go to the range limits 1920 and 0, and both moves appear in the same change
    // list as setPosition changes, in key order.
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(&slider, &end);
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    QApplication::sendEvent(&slider, &home);
    EXPECT_EQ(changes, (std::vector<int>{1920, 0}));
}

TEST_F(SliderFixture, NestedChangeRunsToCompletionInsideTheAssignment)
{
    ParamSlider other;
    other.setRange(0, 100);
    std::vector<std::string> order;
    QObject::connect(&other, &QScrollBar::valueChanged, [&](int) { order.push_back("inner"); });
    // This handler is connected after the fixture's handler, and only these two lambdas write to
    // order.
    QObject::connect(&slider, &QScrollBar::valueChanged, [&](int) {
        order.push_back("outer-before");
        other.setPosition(50);
        order.push_back("outer-after");
    });
    slider.setPosition(300);
    // The inner entry lies between the two outer entries, so other's handler runs synchronously
    // inside setPosition before the outer handler continues.
    EXPECT_EQ(order, (std::vector<std::string>{"outer-before", "inner", "outer-after"}));
}

// ---- DigitEdit

void typeText(QWidget* w, const QString& text)
{
    // Qt's key codes for letters, digits and most ASCII punctuation equal the upper-case character
    // code, so only space needs its own key constant. The event text carries the character as
    // typed.
    for (QChar ch : text) {
        const int key = ch == QLatin1Char(' ') ? Qt::Key_Space : ch.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
    }
}

TEST(DigitEdit, TypingPassesOnlyDigitsAndBackspace)
{
    DigitEdit edit;
    edit.setText(QStringLiteral("12"));
    edit.setCursorPosition(2);
    // Typed at cursor 2 after "12", only 3 and 4 get through, giving "1234". The following
    // backspace removes the 4.
    typeText(&edit, QStringLiteral("a-3+.x4"));
    EXPECT_EQ(edit.text(), QStringLiteral("1234"));
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    QApplication::sendEvent(&edit, &backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("123"));
}

// Keys that type no printable character keep their usual meaning in the box; on X11
// Delete carries the text U+007F and the editing shortcuts their control characters.
TEST(DigitEdit, KeysWithoutAPrintableCharacterKeepTheirMeaning)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        const char* textAfter;
        int cursorAfter;
        const char* selectedAfter;
    };
    const QString none;
    // Each row starts from "1234" with the cursor at 2. Delete removes '3' and leaves the cursor
    // at 2, while Backspace removes '2' and moves the cursor to 1. Ctrl+A selects everything and
    // puts the cursor at 4.
    const Case cases[] = {
        {"Delete (X11)", Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"), "124", 2, ""},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, none, "124", 2, ""},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"), "134", 1, ""},
        {"Left", Qt::Key_Left, Qt::NoModifier, none, "1234", 1, ""},
        {"Right", Qt::Key_Right, Qt::NoModifier, none, "1234", 3, ""},
        {"Home", Qt::Key_Home, Qt::NoModifier, none, "1234", 0, ""},
        {"End", Qt::Key_End, Qt::NoModifier, none, "1234", 4, ""},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"), "1234", 4, "1234"},
    };
    for (const auto& c : cases) {
        DigitEdit edit;
        edit.setText(QStringLiteral("1234"));
        edit.setCursorPosition(2);
        // The event text is the row's own text, so the same key is tried both with and without the
        // text that X11 attaches.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QApplication::sendEvent(&edit, &press);
        EXPECT_EQ(edit.text(), QLatin1String(c.textAfter)) << c.name;
        EXPECT_EQ(edit.cursorPosition(), c.cursorAfter) << c.name;
        EXPECT_EQ(edit.selectedText(), QLatin1String(c.selectedAfter)) << c.name;
    }
}

TEST(DigitEdit, CutPasteAndUndoShortcutsWork)
{
    DigitEdit edit;
    edit.setText(QStringLiteral("1234"));
    // Every shortcut is sent with Control held and with its control character as text, as X11
    // delivers it.
    auto press = [&](int key, const char* text) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier, QString::fromLatin1(text));
        QApplication::sendEvent(&edit, &event);
    };
    press(Qt::Key_A, "\x01");
    press(Qt::Key_X, "\x18");
    EXPECT_EQ(edit.text(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1234"));
    press(Qt::Key_Z, "\x1a");
    EXPECT_EQ(edit.text(), QStringLiteral("1234"));
    // end(false) moves the cursor behind the restored "1234" without selecting, so the paste
    // appends the cut text.
    edit.end(false);
    // This uses the system clipboard that Ctrl+X filled above.
    press(Qt::Key_V, "\x16");
    EXPECT_EQ(edit.text(), QStringLiteral("12341234"));
}

TEST(DigitEdit, SpaceSelectsAllAndInsertsNothing)
{
    DigitEdit edit;
    edit.setText(QStringLiteral("450"));
    edit.setCursorPosition(1);
    int changes = 0;
    QObject::connect(&edit, &QLineEdit::textChanged, [&] { ++changes; });
    // The space selects "450" without emitting textChanged, so changes stays 0.
    typeText(&edit, QStringLiteral(" "));
    EXPECT_EQ(edit.text(), QStringLiteral("450"));
    EXPECT_EQ(edit.selectedText(), QStringLiteral("450"));
    EXPECT_EQ(changes, 0);
    // Because the whole text is selected, the digit replaces it.
    typeText(&edit, QStringLiteral("7"));  // the next digit replaces the value
    EXPECT_EQ(edit.text(), QStringLiteral("7"));
}

TEST(DigitEdit, PastedTextKeepsOnlyItsDigits)
{
    DigitEdit edit;
    edit.setText(QString());
    // This writes the shared system clipboard, which later tests in the same process also see.
    QApplication::clipboard()->setText(QStringLiteral("-12a3"));
    edit.paste();
    EXPECT_EQ(edit.text(), QStringLiteral("123"));
}

TEST(DigitEdit, SettingTheSameTextRaisesNothing)
{
    DigitEdit edit;
    // This happens before the counter is connected, so setting the start text is not counted.
    edit.setText(QStringLiteral("0"));
    int changes = 0;
    QObject::connect(&edit, &QLineEdit::textChanged, [&] { ++changes; });
    // An equal text must emit nothing, and the differing "1920" below must emit exactly once.
    edit.setTextValue(QStringLiteral("0"));
    EXPECT_EQ(changes, 0);
    edit.setTextValue(QStringLiteral("1920"));
    EXPECT_EQ(changes, 1);
}

TEST(IpAddressEdit, AcceptsFourOctetsOfAtMostFifteenCharacters)
{
    IpAddressEdit edit;
    // 15 is four octets of three digits plus three dots (4 × 3 + 3).
    EXPECT_EQ(edit.maxLength(), 15);
    edit.setText(QString());
    typeText(&edit, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(edit.addressText(), QStringLiteral("127.0.0.1"));
    edit.setText(QString());
    // The test checks only what must be absent from the text and does not check the exact text
    // left.
    typeText(&edit, QStringLiteral("300.1a.2"));  // 300 is no octet, letters never enter
    EXPECT_FALSE(edit.text().contains(QLatin1String("300")));
    EXPECT_FALSE(edit.text().contains(QLatin1Char('a')));
}

// ---- EventGuard

TEST(EventGuard, DefaultErrorTextAppendsFullStopAfterLettersOnly)
{
    struct Case {
        const char* message;
        const char* shown;
    } cases[] = {{"Port Not Open", "Port Not Open."},
                 {"Unable to open com port (Error: 2)", "Unable to open com port (Error: 2)"},  // ')' sorts before '.'
                 {"Done.", "Done."},
                 {"Stop!", "Stop!"},
                 {"", ""}};
    // A full stop is added only when the message ends in a letter, so "Done.", "Stop!", the ')'
    // case and the empty string come back unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(defaultErrorText(QString::fromLatin1(c.message)), QString::fromLatin1(c.shown));
}

TEST(EventGuard, OutermostHandlerShowsTheError)
{
    RecordingDialogs dialogs;
    bool after = false;
    EventGuard::run(dialogs, [&] {
        throw std::runtime_error("Port Not Open");
        // This is never reached, and the test checks that through after.
        after = true;
    });
    EXPECT_FALSE(after);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // A single message is recorded, of the default-error kind and with the full stop added.
    EXPECT_EQ(dialogs.messages[0], (ShownMessage{ShownMessage::DefaultError, QStringLiteral("Port Not Open.")}));
}

// An error in a nested handler (raised from inside Qt's setter) ends the outer
// handler too, and is shown once.
TEST(EventGuard, NestedErrorEndsTheWholeAction)
{
    RecordingDialogs dialogs;
    ParamSlider inner;
    inner.setRange(0, 100);
    QObject dummy;
    // The throwing handler is connected through onEvent, so it runs under the guard with the same
    // dialogs.
    onEvent(&inner, &QScrollBar::valueChanged, &dummy, dialogs, [] { throw std::runtime_error("Port Not Open"); });

    bool outerContinued = false;
    // The inner handler's error leaves through setPosition and ends this lambda before
    // outerContinued is set. Only one message is recorded, and the assignment of 10 has already
    // happened.
    EventGuard::run(dialogs, [&] {
        inner.setPosition(10);
        outerContinued = true;
    });
    EXPECT_FALSE(outerContinued);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Port Not Open."));
    EXPECT_EQ(inner.position(), 10);

    // The guard is clean afterwards: a later action runs normally.
    bool ran = false;
    // No error state remains after the failed action: this run completes and adds no message.
    EventGuard::run(dialogs, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

// A handler that runs while another one waits in a modal dialog (a reply, a timer)
// was raised by no assignment: its error is shown at once, and the handler that
// opened the dialog goes on, also through its later assignments.
TEST(EventGuard, ErrorOfAHandlerRunWhileADialogIsOpenIsShownAtOnce)
{
    RecordingDialogs dialogs;
    ParamSlider slider;
    slider.setRange(0, 100);
    // The hook runs a guarded, failing handler while the plainMessage dialog below counts as open.
    dialogs.whileNextDialogOpen = [&] { EventGuard::run(dialogs, [] { throw std::runtime_error("Port Not Open"); }); };

    bool outerContinued = false;
    // The nested error is recorded right after "Question", and the outer lambda still completes
    // its later setPosition.
    EventGuard::run(dialogs, [&] {
        dialogs.plainMessage(QStringLiteral("Question"));
        slider.setPosition(10);
        outerContinued = true;
    });
    EXPECT_TRUE(outerContinued);
    EXPECT_EQ(slider.position(), 10);
    EXPECT_EQ(dialogs.messages, (std::vector<ShownMessage>{{ShownMessage::Plain, QStringLiteral("Question")},
                                                           {ShownMessage::DefaultError, QStringLiteral("Port Not Open.")}}));
}

// One assignment raising two handlers that both fail: the first error ends the action.
TEST(EventGuard, SecondErrorOfAnAssignmentDoesNotReplaceTheFirst)
{
    RecordingDialogs dialogs;
    QCheckBox box;
    QObject context;
    // Both handlers hang on the same toggled signal with the same context object.
    onEvent(&box, &QCheckBox::toggled, &context, dialogs, [] { throw std::runtime_error("First"); });
    onEvent(&box, &QCheckBox::toggled, &context, dialogs, [] { throw std::runtime_error("Second"); });

    bool outerContinued = false;
    EventGuard::run(dialogs, [&] {
        setCheckedRaising(&box, true);
        outerContinued = true;
    });
    EXPECT_FALSE(outerContinued);
    // Only "First." is recorded, and "Second." never reaches the dialogs.
    EXPECT_EQ(dialogs.messages, (std::vector<ShownMessage>{{ShownMessage::DefaultError, QStringLiteral("First.")}}));
}

}  // namespace
