// The main window as it stands after start-up: every control of the layout, its
// place, start state, text index and accessible name, and the diagram window; and
// a trace that cannot be written any more, shown once.

#include "gui/DiagramWindow.h"
#include "gui/ParameterControls.h"
#include "gui/binders/LinkBarBinder.h"
#include "support/core/FaultyFileSystem.h"
#include "support/core/TestFiles.h"
#include "support/gui/TestWindow.h"
#include "WindowTestSupport.h"
#include "ui_DiagramWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvane;
using korvane::test::TestWindow;

namespace {

// Tests of the main window as built at start-up: each test makes a fresh TestWindow, looks up
// controls by object name through find or findChild, and compares geometry, start state, the
// textIndex property, accessible names and grabbed pixels with tables written out in the test. The
// Placed rows and the name-and-value pairs drive most checks in loops, and each failure is tagged
// with the object name so one bad row stands out. Colour checks grab rendered images after show()
// and test them with showsColour. The last test puts a FaultyFileSystem under the trace writer
// before any window exists, runs a serial link open and query, and checks that the write error is
// shown only after the event loop runs.
QString str(std::string_view s)
{
    // string_view holds no terminator, so the length is passed along with the pointer instead of
    // reading up to a zero byte.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// One expected placement, keyed by object name, in coordinates relative to the parent widget.
struct Placed {
    const char* name;
    int x, y, w, h;  // w/h 0: not fixed by the layout
};

// Controls placed directly on the window (client coordinates).
TEST(MainWindow, TopLevelRegionsSitWhereTheLayoutPutsThem)
{
    TestWindow w;
    EXPECT_EQ(w.window().objectName(), QStringLiteral("MainWindow"));
    EXPECT_EQ(w.window().size(), QSize(786, 462));
    // Equal minimum and maximum sizes are what keep the window at 786 x 462.
    EXPECT_EQ(w.window().minimumSize(), w.window().maximumSize()) << "not resizable";
    EXPECT_FALSE(w.window().windowFlags() & Qt::WindowMaximizeButtonHint);

    // Every row here has a size, and the loop compares the full rectangle, size included.
    const Placed placed[] = {
        {"linkBar", 4, 1, 778, 46},          {"languageGroup", 670, 50, 111, 34}, {"profileGroup", 670, 85, 111, 103},
        {"modelLabel", 666, 410, 115, 19},   {"resolutionLabel", 666, 432, 115, 19}, {"pages", 5, 49, 657, 408},
        {"waitPanel", 8, 140, 633, 105},
    };
    for (const auto& p : placed) {
        auto* widget = w.find<QWidget>(p.name);
        ASSERT_NE(widget, nullptr) << p.name;
        // geometry() is relative to the parent, so the parent check is what makes these window
        // client coordinates.
        EXPECT_EQ(widget->parentWidget(), &w.window()) << p.name;
        EXPECT_EQ(widget->geometry(), QRect(p.x, p.y, p.w, p.h)) << p.name;
    }
}

TEST(MainWindow, LinkBarControls)
{
    TestWindow w;
    auto& ui = w.ui();
    const Placed placed[] = {{"serialRadio", 21, 16, 0, 0}, {"serialPortBox", 79, 13, 0, 0}, {"tcpRadio", 213, 16, 0, 0},
                             {"usbRadio", 533, 16, 0, 0}, {"connectButton", 670, 11, 100, 28}};
    // Link-bar rows give only positions unless a width is set; of these, only connectButton has
    // its size checked, 100 x 28.
    for (const auto& p : placed) {
        auto* widget = w.find<QWidget>(p.name);
        ASSERT_NE(widget, nullptr) << p.name;
        EXPECT_EQ(widget->parentWidget(), ui.linkBar) << p.name;
        EXPECT_EQ(widget->pos(), QPoint(p.x, p.y)) << p.name;
        if (p.w) {
            EXPECT_EQ(widget->size(), QSize(p.w, p.h)) << p.name;
        }
    }
    // The address box: 220 x 24, 4 pixels right of the IP radio button, 4 above it.
    EXPECT_EQ(ui.addressBox->parentWidget(), ui.linkBar);
    EXPECT_EQ(ui.addressBox->size(), QSize(220, 24));
    // geometry().right() is x + width - 1, so +1 is the first column past the radio button and +4
    // the gap; with tcpRadio at x 213 and width W, the box starts at 213 + W + 5.
    EXPECT_EQ(ui.addressBox->x(), ui.tcpRadio->geometry().right() + 1 + 4);
    EXPECT_EQ(ui.addressBox->y(), ui.tcpRadio->y() - 4);
    // The box opens showing the binder's default address, not an empty text.
    EXPECT_EQ(ui.addressBox->text(), QString::fromLatin1(LinkBarBinder::DefaultProcessorAddress));

    EXPECT_TRUE(ui.usbRadio->isChecked());
    EXPECT_FALSE(ui.serialRadio->isChecked());
    EXPECT_FALSE(ui.tcpRadio->isChecked());
    EXPECT_EQ(ui.serialRadio->text(), QStringLiteral("COM"));
    EXPECT_EQ(ui.tcpRadio->text(), QStringLiteral("IP Address"));
    EXPECT_EQ(ui.usbRadio->text(), QStringLiteral("USB"));
    EXPECT_EQ(ui.connectButton->text(), QStringLiteral("Connect"));
    // textIndex is a dynamic property read back as an int; TextIndicesOfTheControls repeats this
    // check with the rest of the table.
    EXPECT_EQ(ui.connectButton->property("textIndex").toInt(), 12);
}

TEST(MainWindow, StartState)
{
    TestWindow w;
    auto& ui = w.ui();
    // Before any click there is no open link, no sequence and no download.
    EXPECT_EQ(w.processor().linkState(), DeviceLink::State::Closed);
    EXPECT_EQ(w.processor().runner().sequence(), SequenceRunner::Sequence::None);
    EXPECT_FALSE(w.processor().download().isRunning());

    // The wait panel holds the wait label and the sequence bar and stays hidden at start.
    EXPECT_TRUE(ui.waitPanel->isHidden());
    EXPECT_EQ(ui.waitLabel->parentWidget(), ui.waitPanel);
    EXPECT_EQ(ui.sequenceBar->parentWidget(), ui.waitPanel);
    EXPECT_EQ(ui.sequenceBar->minimum(), 0);
    EXPECT_EQ(ui.sequenceBar->maximum(), 100);

    EXPECT_EQ(ui.modelLabel->text(), QString());
    EXPECT_EQ(ui.resolutionLabel->text(), QString());
    EXPECT_EQ(ui.modelLabel->alignment(), Qt::AlignCenter);

    EXPECT_EQ(ui.pages->currentIndex(), 0);
    EXPECT_EQ(ui.pages->count(), 2);
    EXPECT_EQ(ui.pages->widget(0), ui.designPage);
    EXPECT_EQ(ui.pages->widget(1), ui.firmwarePage);
    EXPECT_EQ(ui.pages->tabText(0), QStringLiteral("Mode design"));
    EXPECT_EQ(ui.pages->tabText(1), QStringLiteral("Firmware update"));

    // Firmware page.
    EXPECT_FALSE(ui.startButton->isEnabled());
    EXPECT_EQ(ui.startButton->text(), QStringLiteral("Start"));
    EXPECT_EQ(ui.chooseFirmwareButton->text(), QStringLiteral("..."));
    EXPECT_TRUE(ui.firmwareFileLabel->isReadOnly());
    EXPECT_EQ(ui.firmwareFileLabel->text(), QString());
    // The percent label starts at "100 %" even though no download has run.
    EXPECT_EQ(ui.downloadPercentLabel->text(), QStringLiteral("100 %"));
    EXPECT_EQ(ui.downloadBar->minimum(), 0);
    EXPECT_EQ(ui.downloadBar->maximum(), 100);
    EXPECT_EQ(ui.downloadBar->palette().color(QPalette::Highlight), QColor(0, 0, 255));
    // Firmware date, size and checksum labels stay empty until a file is chosen.
    for (auto* label : {ui.firmwareDateLabel, ui.firmwareSizeLabel, ui.firmwareChecksumLabel})
        EXPECT_EQ(label->text(), QString());

    // Check boxes and selections.
    EXPECT_FALSE(ui.realTimeBox->isChecked());
    EXPECT_FALSE(ui.diagramBox->isChecked());
    for (auto* box : {ui.tv1ShiftModeBox, ui.tv2ShiftModeBox, ui.tv3ShiftModeBox, ui.tv4ShiftModeBox})
        EXPECT_FALSE(box->isChecked());
    // The checked radio buttons and the processor's memory slots agree on slot 1 and profile 1
    // from the start.
    EXPECT_TRUE(ui.slot1Radio->isChecked());
    EXPECT_TRUE(ui.profile1Radio->isChecked());
    EXPECT_EQ(w.processor().memorySlots().slot(), 1);
    EXPECT_EQ(w.processor().memorySlots().profile(), 1);
}

TEST(MainWindow, SlidersHoldTheStartValuesAndBoxesShowThem)
{
    TestWindow w;
    // Params and ParameterControlTable are indexed by the same parameter number, so row p of one
    // names the controls for entry p of the other.
    for (int p = 0; p < ParamCount; ++p) {
        const ParamInfo& info = Params[p];
        const ParameterControlNames& names = ParameterControlTable[p];
        auto* slider = w.window().findChild<ParamSlider*>(str(names.slider));
        ASSERT_NE(slider, nullptr) << names.slider;
        EXPECT_EQ(slider->orientation(), Qt::Horizontal) << names.slider;
        EXPECT_EQ(slider->minimum(), info.minimum) << names.slider;
        EXPECT_EQ(slider->maximum(), info.maximum) << names.slider;
        EXPECT_EQ(slider->value(), info.start) << names.slider;
        // Single and page steps of 1 make each key press move the value by exactly one.
        EXPECT_EQ(slider->singleStep(), 1) << names.slider;
        EXPECT_EQ(slider->pageStep(), 1) << names.slider;
        EXPECT_TRUE(slider->isEnabled()) << names.slider;

        const QString shown = QString::number(info.start);
        // displayIsEdit picks the kind of display: a DigitEdit the user can type into, or a
        // read-only QLabel.
        if (names.displayIsEdit) {
            auto* edit = w.window().findChild<DigitEdit*>(str(names.display));
            ASSERT_NE(edit, nullptr) << names.display;
            EXPECT_EQ(edit->text(), shown) << names.display;
            // Among edit displays, only the loop-time one is expected not to be centred.
            const bool centred = info.kind != ParamKind::LoopTime;
            EXPECT_EQ(edit->alignment() == Qt::AlignCenter, centred) << names.display;
            // Corner parameters get the small fixed sizes: 34 x 17 for the box and 90 x 17 for the
            // slider.
            if (isCorner(info.kind)) {
                EXPECT_EQ(edit->size(), QSize(34, 17)) << names.display;
            }
        } else {
            auto* label = w.window().findChild<QLabel*>(str(names.display));
            ASSERT_NE(label, nullptr) << names.display;
            EXPECT_EQ(label->text(), shown) << names.display;
        }
        if (isCorner(info.kind)) {
            EXPECT_EQ(slider->size(), QSize(90, 17)) << names.slider;
        }
    }
}

TEST(MainWindow, EachOutputGroupHoldsItsOwnCornerControls)
{
    TestWindow w;
    // The loop treats the first CornerParamCount entries of Params as the corner parameters.
    for (int p = 0; p < CornerParamCount; ++p) {
        const int output = Params[p].output;
        const ParameterControlNames& names = ParameterControlTable[p];
        // The group name comes from the output number, so output 3 looks for "tv3Group".
        auto* group = w.window().findChild<QGroupBox*>(QStringLiteral("tv%1Group").arg(output));
        ASSERT_NE(group, nullptr);
        EXPECT_TRUE(group->isAncestorOf(w.window().findChild<QWidget*>(str(names.slider)))) << names.slider;
        EXPECT_TRUE(group->isAncestorOf(w.window().findChild<QWidget*>(str(names.display)))) << names.display;
        // The shift-mode box of the same output must sit in that group too; it is checked once for
        // each corner parameter of the output.
        EXPECT_TRUE(group->isAncestorOf(w.window().findChild<QWidget*>(QStringLiteral("tv%1ShiftModeBox").arg(output))));
    }
}

// Every control that shows an interface text carries its index.
TEST(MainWindow, TextIndicesOfTheControls)
{
    TestWindow w;
    // Some indices are shared: all four top-left captions carry 22, top-right captions 23,
    // shift-mode boxes 34. The model and resolution labels carry 0.
    const std::pair<const char*, int> indices[] = {
        {"tv1Group", 1},           {"tv2Group", 2},           {"tv3Group", 3},           {"tv4Group", 4},
        {"warpRatioGroup", 5},     {"warpPositionGroup", 6},  {"slot1Radio", 7},         {"slot2Radio", 8},
        {"slot3Radio", 9},         {"slot4Radio", 10},        {"slot5Radio", 11},        {"connectButton", 12},
        {"writeButton", 14},       {"readButton", 15},        {"resetButton", 16},       {"profileGroup", 17},
        {"loadProfileButton", 18}, {"saveProfileButton", 19}, {"realTimeBox", 20},       {"waitLabel", 21},
        {"tv1TopLeftCaption", 22}, {"tv2TopLeftCaption", 22}, {"tv3TopLeftCaption", 22}, {"tv4TopLeftCaption", 22},
        {"tv1TopRightCaption", 23}, {"tv2TopRightCaption", 23}, {"tv3TopRightCaption", 23},
        {"tv4TopRightCaption", 23}, {"loopRangeGroup", 24},   {"loopTimeGroup", 25},     {"diagramBox", 26},
        {"saveSettingButton", 27}, {"loadSettingButton", 28}, {"slot6Radio", 29},        {"slot7Radio", 30},
        {"slot8Radio", 31},        {"slot9Radio", 32},        {"slot10Radio", 33},       {"tv1ShiftModeBox", 34},
        {"tv2ShiftModeBox", 34},   {"tv3ShiftModeBox", 34},   {"tv4ShiftModeBox", 34},   {"modelLabel", 0},
        {"resolutionLabel", 0},
    };
    for (auto [name, index] : indices) {
        // find returns null for an unknown name; the ASSERT stops this test there instead of
        // dereferencing it.
        auto* widget = w.find<QWidget>(name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(widget->property("textIndex").toInt(), index) << name;
    }
}

// The slot buttons sit in columns of two, odd slots on the top row, and each
// selects its own slot; the profile buttons select profile 1..5.
TEST(MainWindow, SlotAndProfileButtonsSelectTheirNumber)
{
    TestWindow w;
    auto& ui = w.ui();
    QRadioButton* const slotButtons[] = {ui.slot1Radio, ui.slot2Radio, ui.slot3Radio, ui.slot4Radio, ui.slot5Radio,
                                   ui.slot6Radio, ui.slot7Radio, ui.slot8Radio, ui.slot9Radio, ui.slot10Radio};
    // Slot 1 starts checked, so counting down from 10 makes every click change the selection and
    // leaves slot 1 chosen again at the end.
    for (int slot = 10; slot >= 1; --slot) {
        slotButtons[slot - 1]->click();
        EXPECT_EQ(w.processor().memorySlots().slot(), slot);
        // Odd slots share slot 1's row and even slots share slot 2's; slot 7 must have
        // slot1Radio's y.
        EXPECT_EQ(slotButtons[slot - 1]->y(), slot % 2 == 1 ? ui.slot1Radio->y() : ui.slot2Radio->y()) << slot;
        if (slot > 2) {
            // The button two slots back is in the same row one column to the left; slot 5 must lie
            // right of slot 3.
            EXPECT_GT(slotButtons[slot - 1]->x(), slotButtons[slot - 3]->x()) << slot;
        }
    }
    QRadioButton* const profiles[] = {ui.profile1Radio, ui.profile2Radio, ui.profile3Radio, ui.profile4Radio,
                                      ui.profile5Radio};
    // Profile 1 also starts checked, so this loop counts down for the same reason.
    for (int profile = 5; profile >= 1; --profile) {
        profiles[profile - 1]->click();
        EXPECT_EQ(w.processor().memorySlots().profile(), profile);
        EXPECT_EQ(profiles[profile - 1]->text(), QString::number(profile));
    }
}

TEST(MainWindow, AccessibleNamesOfControlsWithoutTextOfTheirOwn)
{
    TestWindow w;
    std::vector<std::pair<QString, QString>> expected;
    // Builds 32 pairs, a slider and a box for each of four corner values on four outputs; n = 2
    // with "topRightY" gives "topRightY2Slider" and "topRightY2Edit", both named "TV2 top-right
    // Y".
    for (int n = 1; n <= 4; ++n) {
        for (auto [stem, what] : {std::pair{"topLeftX", "top-left X"}, {"topLeftY", "top-left Y"},
                                  {"topRightX", "top-right X"}, {"topRightY", "top-right Y"}}) {
            const QString name = QStringLiteral("TV%1 %2").arg(n).arg(QLatin1String(what));
            expected.push_back({QStringLiteral("%1%2Slider").arg(QLatin1String(stem)).arg(n), name});
            expected.push_back({QStringLiteral("%1%2Edit").arg(QLatin1String(stem)).arg(n), name});
        }
    }
    // A slider and its display share one accessible name, so a screen reader gives both the same
    // label.
    const std::pair<const char*, const char*> others[] = {
        {"warpRatioHSlider", "Warp ratio H"},       {"warpRatioHLabel", "Warp ratio H"},
        {"warpRatioVSlider", "Warp ratio V"},       {"warpRatioVLabel", "Warp ratio V"},
        {"warpPositionHSlider", "Warp position H"}, {"warpPositionHEdit", "Warp position H"},
        {"warpPositionVSlider", "Warp position V"}, {"warpPositionVEdit", "Warp position V"},
        {"loopRangeSlider", "Loop range"},          {"loopRangeLabel", "Loop range"},
        {"loopTimeSlider", "Loop time"},            {"loopTimeEdit", "Loop time"},
        {"addressBox", "IP address"},               {"serialPortBox", "Serial port"},
        {"languageBox", "Language"},                {"firmwareFileLabel", "Firmware file"},
        {"downloadBar", "Download progress"},       {"sequenceBar", "Sequence progress"},
    };
    for (auto [object, name] : others)
        expected.push_back({QString::fromLatin1(object), QString::fromLatin1(name)});

    for (const auto& [object, name] : expected) {
        auto* widget = w.window().findChild<QWidget*>(object);
        ASSERT_NE(widget, nullptr) << object.toStdString();
        EXPECT_EQ(widget->accessibleName(), name) << object.toStdString();
    }
}

// Indexed by output number minus one: TV1 red, TV2 green, TV3 blue, TV4 magenta.
const QColor OutputColours[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 0, 255)};

// Whether the image holds a pixel clearly of the colour's hue (text is anti-aliased).
bool showsColour(const QImage& image, const QColor& want)
{
    auto near = [&](const QColor& c) {
        // Each channel must be above 150 where the wanted one is 255, and below 90 otherwise; for
        // magenta, (200, 40, 210) matches but (200, 120, 210) fails on green.
        auto close = [](int a, int b) { return b == 255 ? a > 150 : a < 90; };
        return close(c.red(), want.red()) && close(c.green(), want.green()) && close(c.blue(), want.blue());
    };
    // Stops at the first matching pixel; an empty image never matches.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixelColor(x, y)))
                return true;
    return false;
}

TEST(MainWindow, OutputGroupTitlesAreDrawnInTheOutputColours)
{
    TestWindow w;
    // The window is shown so the grab draws with the style and font it really ends up with.
    w.window().show();
    for (int n = 1; n <= 4; ++n) {
        auto* group = w.window().findChild<QGroupBox*>(QStringLiteral("tv%1Group").arg(n));
        // Only the top 16 rows are grabbed, the band where the group title is drawn.
        const QImage image = group->grab(QRect(0, 0, group->width(), 16)).toImage();
        EXPECT_TRUE(showsColour(image, OutputColours[n - 1])) << "TV" << n;
    }
}

// A shift-mode caption is drawn in its output's colour while the box is usable, and
// as any disabled caption once the box is disabled.
TEST(MainWindow, ShiftModeCaptionsShowTheOutputColourOnlyWhileEnabled)
{
    TestWindow w;
    w.window().show();
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        auto* box = w.window().findChild<QCheckBox*>(QStringLiteral("tv%1ShiftModeBox").arg(n));
        // The whole box is grabbed, so the check mark area counts as well as the caption.
        EXPECT_TRUE(showsColour(box->grab().toImage(), OutputColours[n - 1]));
        box->setEnabled(false);
        const QImage disabled = box->grab().toImage();
        EXPECT_FALSE(showsColour(disabled, OutputColours[n - 1]));
        // allGray holds only when red, green and blue are equal in every pixel, so no hue of any
        // output can remain.
        EXPECT_TRUE(disabled.allGray());  // the disabled text colour of the palette
        // Re-enabled so the window keeps its start state while later outputs are checked.
        box->setEnabled(true);
    }
}

// Every caption of the window fits its control in the font the window ends up with
// (the fallback face where "Segoe UI" is missing), so no text is cut off.
TEST(MainWindow, CaptionsFitTheirControls)
{
    TestWindow w;
    w.window().show();
    // findChildren searches the whole tree, so buttons inside groups, tabs and the link bar are
    // all included.
    for (auto* button : w.window().findChildren<QAbstractButton*>()) {
        if (button->text().isEmpty())
            continue;
        const QStyle* style = button->style();
        const int text = button->fontMetrics().horizontalAdvance(button->text());
        // A push button needs its text plus the style's margin on each side; 40 pixels of text and
        // a margin of 6 give 52.
        int needed = text + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        // Radio buttons and check boxes replace that sum with indicator width, label spacing and
        // text.
        if (qobject_cast<QRadioButton*>(button))
            needed = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button) +
                     style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button) + text;
        else if (qobject_cast<QCheckBox*>(button))
            needed = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button) +
                     style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button) + text;
        EXPECT_LE(needed, button->width())
            << button->objectName().toStdString() << " \"" << button->text().toStdString() << "\"";
    }
    for (auto* label : w.window().findChildren<QLabel*>()) {
        // Labels without a text index are skipped; toInt() gives 0 both when the property is 0 and
        // when it is missing.
        if (label->text().isEmpty() || label->property("textIndex").toInt() == 0)
            continue;
        // sizeHint is the width the label asks for to show all its text.
        EXPECT_LE(label->sizeHint().width(), label->width())
            << label->objectName().toStdString() << " \"" << label->text().toStdString() << "\"";
    }
}

TEST(MainWindow, DiagramWindowIsCreatedHidden)
{
    TestWindow w;
    // The main window builds the diagram window at start-up and hands it out by reference.
    DiagramWindow& diagram = w.window().diagramWindow();
    EXPECT_EQ(diagram.objectName(), QStringLiteral("DiagramWindow"));
    EXPECT_TRUE(diagram.isHidden());
    // The Tool flag makes it a small tool window tied to the main window.
    EXPECT_TRUE(diagram.windowFlags() & Qt::Tool);
    EXPECT_EQ(diagram.size(), QSize(496, 290));
    EXPECT_EQ(diagram.pos(), QPoint(1292, 79));
    EXPECT_EQ(diagram.ui().diagramFrame->geometry(), QRect(3, 4, 489, 282));
    // The image rectangle lies inside the frame's: x 7 to 486 within 3 to 491, y 9 to 278 within 4
    // to 285.
    EXPECT_EQ(diagram.ui().diagramImage->geometry(), QRect(7, 9, 480, 270));
}

}  // namespace

// A trace that stops being writable (the disk filled up) is shown once, after the
// frame whose line failed has been handled; the link goes on, and nothing more goes
// into the trace, which stays whole up to that line.
TEST(MainWindow, ATraceThatCannotBeWrittenAnyMoreIsShownOnce)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("window.trace"));
    test::FaultyFileSystem disk;
    // The writer goes through the faulty disk, so its writes can be made to fail on demand.
    TraceFileWriter trace(path, disk);
    ASSERT_TRUE(trace.isOpen());
    // The second write call fails with ENOSPC; the first one still reaches the file.
    disk.failAt(test::FaultyFileSystem::Step::Write, ENOSPC, 2);
    TestWindow w;
    // Tracing is attached before the link opens, so every frame of the query is offered to the
    // writer.
    w.window().traceTo(&trace);

    test::AnsweringDevice device(w);
    // Of the four lines, only the first is written; the second fails.
    test::openSerialLinkAndQuery(w, device);  // two frames sent and two answers: four lines
    EXPECT_TRUE(w.dialogs.messages.empty()) << "not shown from inside the link's handling";
    // Running the event loop is what lets the deferred error message show.
    QCoreApplication::processEvents();

    // The message carries the path and the system's text for ENOSPC.
    EXPECT_EQ(w.dialogs.messages,
              (std::vector<test::ShownMessage>{
                  {test::ShownMessage::Error,
                   QStringLiteral("Cannot write the trace file %1: No space left on device").arg(path)}}));
    // Two calls in all: after the failure the writer makes no further write attempt.
    EXPECT_EQ(disk.calls(test::FaultyFileSystem::Step::Write), 2);
    // The final newline leaves an empty piece at the end, which SkipEmptyParts drops.
    const QStringList lines = QString::fromStdString(test::readTestFile(path)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    // The written line ends with a backslash and r, then a backslash and n, as plain characters.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" send serial  frame S00OPMR000\\r\\n"))) << lines[0].toStdString();
    // The failed trace does not close the device link.
    EXPECT_TRUE(w.processor().isOpen());
}
