// The widgets of the window (the value sliders, the digit and address boxes) and
// the guard every control handler runs in.

#include "gui/EventGuard.h"
#include "gui/widgets/DigitEdit.h"
#include "gui/widgets/IpAddressEdit.h"
#include "gui/widgets/ParamSlider.h"
#include "support/gui/RecordingDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace korvane;
using korvane::test::RecordingDialogs;
using korvane::test::ShownMessage;

namespace {

// ---- ParamSlider

TEST(ParamSlider, MovesOneStepAndItsKeysReachItsLimits)
{
    ParamSlider slider;
    slider.setRange(0, 1920);
    slider.setValue(10);
    EXPECT_EQ(slider.orientation(), Qt::Horizontal);
    EXPECT_EQ(slider.singleStep(), 1);
    EXPECT_EQ(slider.pageStep(), 1);
    EXPECT_TRUE(slider.hasTracking());
    EXPECT_EQ(slider.focusPolicy() & Qt::StrongFocus, Qt::StrongFocus);
    std::vector<int> changes;
    QObject::connect(&slider, &QScrollBar::valueChanged, [&](int v) { changes.push_back(v); });
    for (int key : {Qt::Key_End, Qt::Key_Home}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&slider, &press);
    }
    EXPECT_EQ(changes, (std::vector<int>{1920, 0}));
}

// The columns of one row of a rendered slider that are dark enough to be the thumb,
// between the two arrow buttons, as [first, last]; {-1, -1} when there are none.
std::pair<int, int> thumbColumns(const QImage& image, int row, int arrowWidth)
{
    int first = -1, last = -1;
    for (int x = arrowWidth; x < image.width() - arrowWidth; ++x) {
        if (QColor(image.pixel(x, row)).lightness() < 140) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

// A slider at 0, in the middle and at the maximum of 0..1920 (page step 1) shows a
// dark thumb of at least the style's thumb length at its value's place, and a light
// mark at the thumb's centre.
TEST(ParamSlider, ThumbIsDrawnWhereTheValueStands)
{
    QWidget window;
    ParamSlider slider(&window);
    slider.setGeometry(0, 0, 90, 17);
    slider.setRange(0, 1920);
    window.show();
    const int arrowWidth = slider.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &slider);
    const int thumbMin = slider.style()->pixelMetric(QStyle::PM_ScrollBarSliderMin, nullptr, &slider);
    const int width = slider.width();

    const struct {
        int value;
        int expectedCentre;  // the thumb's centre: at the track's left end, middle, right end
    } cases[] = {
        {0, arrowWidth + thumbMin / 2},
        {960, width / 2},
        {1920, width - arrowWidth - thumbMin / 2},
    };
    for (const auto& c : cases) {
        slider.setValue(c.value);
        const QImage image = slider.grab().toImage();
        const auto [first, last] = thumbColumns(image, 2, arrowWidth);
        ASSERT_GE(first, 0) << "no thumb at " << c.value;
        EXPECT_GE(last - first + 1, thumbMin) << c.value;
        EXPECT_NEAR((first + last) / 2, c.expectedCentre, 2) << c.value;
        // The light mark across the thumb's middle.
        int mark = 0;
        for (int x = (first + last) / 2 - 1; x <= (first + last) / 2 + 1; ++x)
            mark = std::max(mark, QColor(image.pixel(x, image.height() / 2)).lightness());
        EXPECT_GT(mark, 200) << "centre mark at " << c.value;
    }
}

// Focus shows as a frame in the highlight colour around the slider.
TEST(ParamSlider, FocusIsDrawnAroundTheSlider)
{
    QWidget window;
    QLineEdit before(&window);  // holds the focus first
    ParamSlider slider(&window);
    slider.setGeometry(0, 30, 90, 17);
    slider.setRange(0, 1920);
    window.show();
    QApplication::setActiveWindow(&window);
    before.setFocus();
    const QColor highlight = slider.palette().color(QPalette::Active, QPalette::Highlight);
    auto highlightedEdgePixels = [&] {
        const QImage image = slider.grab().toImage();
        int count = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y : {1, image.height() - 2})
                count += QColor(image.pixel(x, y)) == highlight;
        for (int y = 0; y < image.height(); ++y)
            for (int x : {1, image.width() - 2})
                count += QColor(image.pixel(x, y)) == highlight;
        return count;
    };

    EXPECT_EQ(highlightedEdgePixels(), 0);
    slider.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(slider.hasFocus());
    EXPECT_GT(highlightedEdgePixels(), slider.width() + slider.height()) << "the frame goes most of the way round";
}

// ---- DigitEdit

void typeText(QWidget* w, const QString& text)
{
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
    edit.end(false);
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
    typeText(&edit, QStringLiteral(" "));
    EXPECT_EQ(edit.text(), QStringLiteral("450"));
    EXPECT_EQ(edit.selectedText(), QStringLiteral("450"));
    EXPECT_EQ(changes, 0);
    typeText(&edit, QStringLiteral("7"));  // the next digit replaces the value
    EXPECT_EQ(edit.text(), QStringLiteral("7"));
}

TEST(DigitEdit, PastedTextKeepsOnlyItsDigits)
{
    DigitEdit edit;
    edit.setText(QString());
    QApplication::clipboard()->setText(QStringLiteral("-12a3"));
    edit.paste();
    EXPECT_EQ(edit.text(), QStringLiteral("123"));
}

TEST(IpAddressEdit, KeepsWhatIsTypedAsItIsTyped)
{
    // A port, a host name, and text no address at all: Connect reads them, the box
    // changes none of them.
    for (const char* typed : {"127.0.0.1:7010", "192.168.0.100:7", "proc-7.site.example", "localhost:8007",
                              "300.1a.2::x", "a-rather-long-host-name.of.some.processor.hall-4.example:65535"}) {
        IpAddressEdit edit;
        edit.setText(QString());
        typeText(&edit, QString::fromLatin1(typed));
        EXPECT_EQ(edit.text(), QString::fromLatin1(typed));
    }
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
    for (const auto& c : cases)
        EXPECT_EQ(defaultErrorText(QString::fromLatin1(c.message)), QString::fromLatin1(c.shown));
}

TEST(EventGuard, AnErrorEscapingAHandlerEndsItAndShowsInTheDefaultErrorBox)
{
    RecordingDialogs dialogs;
    QCheckBox box;
    QObject context;
    bool after = false;
    onEvent(&box, &QCheckBox::toggled, &context, dialogs, [&](bool) {
        throw std::runtime_error("Port Not Open");
        after = true;
    });
    box.setChecked(true);
    EXPECT_FALSE(after);
    EXPECT_EQ(dialogs.messages, (std::vector<ShownMessage>{{ShownMessage::DefaultError, QStringLiteral("Port Not Open.")}}));

    // The guard is clean afterwards: a later handler runs normally.
    bool ran = false;
    EventGuard::run(dialogs, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

// A handler that runs while another one waits in a modal dialog (a reply, a timer)
// shows its own error at once, and the handler that opened the dialog goes on.
TEST(EventGuard, AnErrorOfAHandlerRunWhileADialogIsOpenIsShownAtOnce)
{
    RecordingDialogs dialogs;
    dialogs.whileNextDialogOpen = [&] { EventGuard::run(dialogs, [] { throw std::runtime_error("Port Not Open"); }); };

    bool outerContinued = false;
    EventGuard::run(dialogs, [&] {
        dialogs.plainMessage(QStringLiteral("Question"));
        outerContinued = true;
    });
    EXPECT_TRUE(outerContinued);
    EXPECT_EQ(dialogs.messages, (std::vector<ShownMessage>{{ShownMessage::Plain, QStringLiteral("Question")},
                                                           {ShownMessage::DefaultError, QStringLiteral("Port Not Open.")}}));
}

}  // namespace
