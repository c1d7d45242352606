// The main window as it stands after start-up: every control of the layout, its
// place, start state, text index and accessible name.

#include "core/params/ParameterTable.h"
#include "diagram/TForm2.h"
#include "support/TestWindow.h"
#include "ui_TForm2.h"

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
#include <gtest/gtest.h>

using namespace korvane;
using korvane::test::TestWindow;

namespace {

// Takes the length from the string_view, because the names in Params need not end in a terminator.
QString str(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Gives the expected geometry of a control, looked up by object name.
struct Placed {
    const char* name;
    int x, y, w, h;  // w/h 0: not fixed by the layout
};

// Controls placed directly on the window (client coordinates).
TEST(MainWindow, TopLevelRegionsSitWhereTheLayoutPutsThem)
{
    TestWindow w;
    // The window is fixed at 786 × 462, with the minimum size equal to the maximum and no maximize
    // button.
    EXPECT_EQ(w.form().size(), QSize(786, 462));
    EXPECT_EQ(w.form().minimumSize(), w.form().maximumSize()) << "not resizable";
    EXPECT_FALSE(w.form().windowFlags() & Qt::WindowMaximizeButtonHint);

    const Placed placed[] = {
        {"Grop1", 4, 1, 778, 46},       {"GroupBox11", 670, 50, 111, 34}, {"TntGroupBox7", 670, 85, 111, 103},
        {"StModel", 666, 410, 115, 19}, {"StRes", 666, 432, 115, 19},     {"PCMain", 5, 49, 657, 408},
        {"StatusPanel", 8, 140, 633, 105},
    };
    for (const auto& p : placed) {
        auto* widget = w.find<QWidget>(p.name);
        ASSERT_NE(widget, nullptr) << p.name;
        // Requiring the form itself as parent makes geometry() window client coordinates, as the
        // table assumes.
        EXPECT_EQ(widget->parentWidget(), &w.form()) << p.name;
        EXPECT_EQ(widget->geometry(), QRect(p.x, p.y, p.w, p.h)) << p.name;
    }
}

TEST(MainWindow, LinkBarControls)
{
    TestWindow w;
    auto& ui = w.ui();
    // Controls with w 0 get only their position checked (see the size branch below).
    const Placed placed[] = {{"RBCOM", 21, 16, 0, 0}, {"ComComboBox1", 79, 13, 0, 0}, {"RBTCP", 213, 16, 0, 0},
                             {"RBUSB", 533, 16, 0, 0}, {"CNTBTN", 670, 11, 100, 28}};
    for (const auto& p : placed) {
        auto* widget = w.find<QWidget>(p.name);
        ASSERT_NE(widget, nullptr) << p.name;
        EXPECT_EQ(widget->parentWidget(), ui.Grop1) << p.name;
        EXPECT_EQ(widget->pos(), QPoint(p.x, p.y)) << p.name;
        if (p.w)
            EXPECT_EQ(widget->size(), QSize(p.w, p.h)) << p.name;
    }
    // The address box: 220 x 24, 4 pixels right of the IP radio button, 4 above it.
    EXPECT_EQ(ui.IpAddressBox->parentWidget(), ui.Grop1);
    EXPECT_EQ(ui.IpAddressBox->size(), QSize(220, 24));
    // QRect::right() is left + width − 1, so right() + 1 is the first column past the radio button
    // and + 4 is the gap. For example, a button covering 213..292 puts the box at 297.
    EXPECT_EQ(ui.IpAddressBox->x(), ui.RBTCP->geometry().right() + 1 + 4);
    EXPECT_EQ(ui.IpAddressBox->y(), ui.RBTCP->y() - 4);
    // The start text is DefaultProcessorAddress from the parameter table header.
    EXPECT_EQ(ui.IpAddressBox->text(), QString::fromLatin1(DefaultProcessorAddress));

    // Of the three link types, USB is the one selected at start.
    EXPECT_TRUE(ui.RBUSB->isChecked());
    EXPECT_FALSE(ui.RBCOM->isChecked());
    EXPECT_FALSE(ui.RBTCP->isChecked());
    EXPECT_EQ(ui.RBCOM->text(), QStringLiteral("COM"));
    EXPECT_EQ(ui.RBTCP->text(), QStringLiteral("IP Address"));
    EXPECT_EQ(ui.RBUSB->text(), QStringLiteral("USB"));
    EXPECT_EQ(ui.CNTBTN->text(), QStringLiteral("Connect"));
    // Index 12 matches the CNTBTN entry in the text-index table below.
    EXPECT_EQ(ui.CNTBTN->property("helpContext").toInt(), 12);
}

TEST(MainWindow, StartState)
{
    TestWindow w;
    auto& ui = w.ui();
    // Checks the start values of the shared state, as the window holds them right after
    // construction.
    EXPECT_EQ(w.state().ReplyStep, 9999);
    EXPECT_FALSE(w.state().LinkOpen);
    EXPECT_EQ(w.state().DownloadState, 0);
    EXPECT_TRUE(w.state().FirmwareImage.empty());

    // The status panel starts hidden and owns the message label and the sequence progress bar.
    EXPECT_TRUE(ui.StatusPanel->isHidden());
    EXPECT_EQ(ui.Msglabel->parentWidget(), ui.StatusPanel);
    EXPECT_EQ(ui.ProgressBar1->parentWidget(), ui.StatusPanel);
    EXPECT_EQ(ui.ProgressBar1->minimum(), 0);
    EXPECT_EQ(ui.ProgressBar1->maximum(), 100);

    EXPECT_EQ(ui.StModel->text(), QString());
    EXPECT_EQ(ui.StRes->text(), QString());
    EXPECT_EQ(ui.StModel->alignment(), Qt::AlignCenter);

    EXPECT_EQ(ui.PCMain->currentIndex(), 0);
    EXPECT_EQ(ui.PCMain->count(), 2);
    EXPECT_EQ(ui.PCMain->tabText(0), QStringLiteral("Mode design"));
    EXPECT_EQ(ui.PCMain->tabText(1), QStringLiteral("Firmware update"));

    // Firmware page.
    EXPECT_FALSE(ui.ProgBtn->isEnabled());
    EXPECT_EQ(ui.ProgBtn->text(), QStringLiteral("Start"));
    EXPECT_EQ(ui.BtnLoad->text(), QStringLiteral("..."));
    EXPECT_TRUE(ui.FileLabel->isReadOnly());
    EXPECT_EQ(ui.FileLabel->text(), QString());
    EXPECT_EQ(ui.PLabel->text(), QStringLiteral("100 %"));
    EXPECT_EQ(ui.ProgressBar2->minimum(), 0);
    EXPECT_EQ(ui.ProgressBar2->maximum(), 100);
    // The download bar's highlight is set to pure blue.
    EXPECT_EQ(ui.ProgressBar2->palette().color(QPalette::Highlight), QColor(0, 0, 255));
    for (auto* label : {ui.DateLabel, ui.SizeLabel, ui.CksLabel})
        EXPECT_EQ(label->text(), QString());

    // Check boxes and selections.
    EXPECT_FALSE(ui.RealTimeMode->isChecked());
    EXPECT_FALSE(ui.ImgOn->isChecked());
    for (auto* box : {ui.TV1ShiftMode, ui.TV2ShiftMode, ui.TV3ShiftMode, ui.TV4ShiftMode})
        EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(ui.TntRadioButton1->isChecked());
    EXPECT_TRUE(ui.RadioButton6->isChecked());
}

// Each Params entry names a slider and its display. The slider must carry that entry's range and
// start position with steps of 1, and the display must show the start value in decimal.
TEST(MainWindow, SlidersHoldTheStartValuesAndEditsShowThem)
{
    TestWindow w;
    for (const auto& p : Params) {
        auto* slider = w.form().findChild<ParamSlider*>(str(p.slider));
        ASSERT_NE(slider, nullptr) << p.slider;
        EXPECT_EQ(slider->orientation(), Qt::Horizontal) << p.slider;
        EXPECT_EQ(slider->minimum(), p.minimum) << p.slider;
        EXPECT_EQ(slider->maximum(), p.maximum) << p.slider;
        EXPECT_EQ(slider->position(), p.start) << p.slider;
        EXPECT_EQ(slider->singleStep(), 1) << p.slider;
        EXPECT_EQ(slider->pageStep(), 1) << p.slider;
        EXPECT_TRUE(slider->isEnabled()) << p.slider;

        const QString shown = QString::number(p.start);
        if (p.displayIsEdit) {
            auto* edit = w.form().findChild<DigitEdit*>(str(p.display));
            ASSERT_NE(edit, nullptr) << p.display;
            EXPECT_EQ(edit->text(), shown) << p.display;
            // Every edit display is centred except the one for the loop time.
            const bool centred = p.kind != ParamKind::LoopTime;
            EXPECT_EQ(edit->alignment() == Qt::AlignCenter, centred) << p.display;
            // Corner edits are 34 × 17, and their sliders (checked below) are 90 × 17.
            if (isCorner(p.kind))
                EXPECT_EQ(edit->size(), QSize(34, 17)) << p.display;
        } else {
            auto* label = w.form().findChild<QLabel*>(str(p.display));
            ASSERT_NE(label, nullptr) << p.display;
            EXPECT_EQ(label->text(), shown) << p.display;
        }
        if (isCorner(p.kind))
            EXPECT_EQ(slider->size(), QSize(90, 17)) << p.slider;
    }
    // The outputs start at 1920 × 1080 in multi-output mode, with every shift anchor at 0,0.
    EXPECT_EQ(w.state().OutputMaxX, 1920);
    EXPECT_EQ(w.state().OutputMaxY, 1080);
    EXPECT_FALSE(w.state().SingleOutputMode);
    for (const auto& anchor : w.state().shiftAnchors) {
        EXPECT_EQ(anchor.x, 0);
        EXPECT_EQ(anchor.y, 0);
    }
}

TEST(MainWindow, EachOutputGroupHoldsItsOwnCornerControls)
{
    TestWindow w;
    for (const auto& p : Params) {
        if (!isCorner(p.kind))
            continue;
        // For corner entries, p.output picks both the group TntGroupBoxN and the check box
        // TVNShiftMode.
        auto* group = w.form().findChild<QGroupBox*>(QStringLiteral("TntGroupBox%1").arg(p.output));
        ASSERT_NE(group, nullptr);
        EXPECT_TRUE(group->isAncestorOf(w.form().findChild<QWidget*>(str(p.slider)))) << p.slider;
        EXPECT_TRUE(group->isAncestorOf(w.form().findChild<QWidget*>(str(p.display)))) << p.display;
        EXPECT_TRUE(group->isAncestorOf(w.form().findChild<QWidget*>(QStringLiteral("TV%1ShiftMode").arg(p.output))));
    }
}

// Every control that shows an interface text carries its index.
TEST(MainWindow, TextIndicesOfTheControls)
{
    TestWindow w;
    // Several static texts share an index (22 and 23). StModel and StRes carry 0, which the
    // caption test below uses to skip labels.
    const std::pair<const char*, int> indices[] = {
        {"TntGroupBox1", 1},      {"TntGroupBox2", 2},      {"TntGroupBox3", 3},      {"TntGroupBox4", 4},
        {"TntGroupBox5", 5},      {"TntGroupBox6", 6},      {"TntRadioButton1", 7},   {"TntRadioButton2", 8},
        {"TntRadioButton3", 9},   {"TntRadioButton4", 10},  {"TntRadioButton5", 11},  {"CNTBTN", 12},
        {"WriteBtn", 14},         {"ReadBtn", 15},          {"ResetBtn", 16},         {"TntGroupBox7", 17},
        {"TntButton5", 18},       {"TntButton6", 19},       {"RealTimeMode", 20},     {"Msglabel", 21},
        {"TntStaticText2", 22},   {"TntStaticText5", 22},   {"TntStaticText6", 22},   {"TntStaticText8", 22},
        {"TntStaticText3", 23},   {"TntStaticText4", 23},   {"TntStaticText1", 23},   {"TntStaticText7", 23},
        {"TntGroupBox8", 24},     {"TntGroupBox9", 25},     {"ImgOn", 26},            {"TntButton1", 27},
        {"TntButton2", 28},       {"TntRadioButton6", 29},  {"TntRadioButton7", 30},  {"TntRadioButton8", 31},
        {"TntRadioButton10", 32}, {"TntRadioButton9", 33},  {"TV1ShiftMode", 34},     {"TV2ShiftMode", 34},
        {"TV3ShiftMode", 34},     {"TV4ShiftMode", 34},     {"StModel", 0},           {"StRes", 0},
    };
    for (auto [name, index] : indices) {
        auto* widget = w.find<QWidget>(name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(widget->property("helpContext").toInt(), index) << name;
    }
}

// Slot radio buttons carry their slot (tag 0 = slot 1); the ninth and tenth are
// swapped in name. Profile radio buttons carry profile 1..5 as tag 0..4.
TEST(MainWindow, SlotAndProfileTags)
{
    TestWindow w;
    // Slot tags run 0..9, with TntRadioButton10 holding tag 8 and TntRadioButton9 holding tag 9.
    // Profile tags run 0..4.
    const std::pair<const char*, int> tags[] = {
        {"TntRadioButton1", 0}, {"TntRadioButton2", 1}, {"TntRadioButton3", 2}, {"TntRadioButton4", 3},
        {"TntRadioButton5", 4}, {"TntRadioButton6", 5}, {"TntRadioButton7", 6}, {"TntRadioButton8", 7},
        {"TntRadioButton10", 8}, {"TntRadioButton9", 9}, {"RadioButton6", 0}, {"RadioButton7", 1},
        {"RadioButton8", 2},    {"RadioButton9", 3},    {"RadioButton10", 4},
    };
    for (auto [name, tag] : tags) {
        auto* widget = w.find<QWidget>(name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(widget->property("tag").toInt(), tag) << name;
    }
    // Odd slots on the top row, in columns of two.
    auto& ui = w.ui();
    // Button 1 sits above button 2. Button 10 is level with 1 and button 9 with 2. Button 10 lies
    // right of button 7, so tag 8 opens the fifth column on the top row.
    EXPECT_LT(ui.TntRadioButton1->y(), ui.TntRadioButton2->y());
    EXPECT_EQ(ui.TntRadioButton10->y(), ui.TntRadioButton1->y());
    EXPECT_EQ(ui.TntRadioButton9->y(), ui.TntRadioButton2->y());
    EXPECT_GT(ui.TntRadioButton10->x(), ui.TntRadioButton7->x());
}

TEST(MainWindow, AccessibleNamesOfControlsWithoutTextOfTheirOwn)
{
    TestWindow w;
    std::vector<std::pair<QString, QString>> expected;
    // Adds 32 pairs in which the slider and the edit of one corner share a name. For example, n =
    // 2 and stem TRX give "TRX2Bar" and "TRX2Edit", both named "TV2 top-right X".
    for (int n = 1; n <= 4; ++n) {
        for (auto [stem, what] : {std::pair{"TLX", "top-left X"}, {"TLY", "top-left Y"}, {"TRX", "top-right X"}, {"TRY", "top-right Y"}}) {
            const QString name = QStringLiteral("TV%1 %2").arg(n).arg(QLatin1String(what));
            expected.push_back({QStringLiteral("%1%2Bar").arg(QLatin1String(stem)).arg(n), name});
            expected.push_back({QStringLiteral("%1%2Edit").arg(QLatin1String(stem)).arg(n), name});
        }
    }
    const std::pair<const char*, const char*> others[] = {
        {"WRHBar", "Warp ratio H"},    {"WRHVal", "Warp ratio H"},    {"WRVBar", "Warp ratio V"},
        {"WRVVal", "Warp ratio V"},    {"WPHBar", "Warp position H"}, {"WPHEdit", "Warp position H"},
        {"WPVBar", "Warp position V"}, {"WPVEdit", "Warp position V"}, {"LRBar", "Loop range"},
        {"LRVal", "Loop range"},       {"LTBar", "Loop time"},        {"LTEdit", "Loop time"},
        {"IpAddressBox", "IP address"}, {"ComComboBox1", "Serial port"}, {"UIComboBox", "Language"},
        {"FileLabel", "Firmware file"}, {"ProgressBar2", "Download progress"}, {"ProgressBar1", "Sequence progress"},
    };
    for (auto [object, name] : others)
        expected.push_back({QString::fromLatin1(object), QString::fromLatin1(name)});

    for (const auto& [object, name] : expected) {
        auto* widget = w.form().findChild<QWidget*>(object);
        ASSERT_NE(widget, nullptr) << object.toStdString();
        EXPECT_EQ(widget->accessibleName(), name) << object.toStdString();
    }
}

// Holds one colour per output, index n − 1 for output n: red, green, blue and magenta.
const QColor OutputColours[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 0, 255)};

// Whether the image holds a pixel clearly of the colour's hue (text is anti-aliased).
bool showsColour(const QImage& image, const QColor& want)
{
    auto near = [&](const QColor& c) {
        // A channel matches when the wanted value is 255 and the pixel's value is above 150, or
        // when the wanted value is anything else and the pixel's value is below 90. Wanting red,
        // (200, 40, 30) matches and (200, 120, 30) does not.
        auto close = [](int a, int b) { return b == 255 ? a > 150 : a < 90; };
        return close(c.red(), want.red()) && close(c.green(), want.green()) && close(c.blue(), want.blue());
    };
    // Stops at the first matching pixel, and the whole image is scanned only when none matches.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixelColor(x, y)))
                return true;
    return false;
}

TEST(MainWindow, OutputGroupTitlesAreDrawnInTheOutputColours)
{
    TestWindow w;
    // The form is shown so that grab() renders with the style and font the window really uses.
    w.form().show();
    for (int n = 1; n <= 4; ++n) {
        auto* group = w.form().findChild<QGroupBox*>(QStringLiteral("TntGroupBox%1").arg(n));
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
    w.form().show();
    for (int n = 1; n <= 4; ++n) {
        // The trace adds the output number to any failure in this loop.
        SCOPED_TRACE(n);
        auto* box = w.form().findChild<QCheckBox*>(QStringLiteral("TV%1ShiftMode").arg(n));
        EXPECT_TRUE(showsColour(box->grab().toImage(), OutputColours[n - 1]));
        box->setEnabled(false);
        const QImage disabled = box->grab().toImage();
        EXPECT_FALSE(showsColour(disabled, OutputColours[n - 1]));
        // allGray() holds only when every pixel is a shade of grey, so the disabled caption
        // carries no hue at all.
        EXPECT_TRUE(disabled.allGray());  // the disabled text colour of the palette
        // The box is re-enabled so the next output's check runs on a window in its start state.
        box->setEnabled(true);
    }
}

// Every caption of the window fits its control in the font the window ends up with
// (the fallback face where "Segoe UI" is missing), so no text is cut off.
TEST(MainWindow, CaptionsFitTheirControls)
{
    TestWindow w;
    w.form().show();
    for (auto* button : w.form().findChildren<QAbstractButton*>()) {
        if (button->text().isEmpty())
            continue;
        const QStyle* style = button->style();
        const int text = button->fontMetrics().horizontalAdvance(button->text());
        // Push buttons need the text plus a margin on each side. Radio buttons and check boxes
        // instead need their indicator width, the label spacing and the text.
        int needed = text + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        if (qobject_cast<QRadioButton*>(button))
            needed = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button) +
                     style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button) + text;
        else if (qobject_cast<QCheckBox*>(button))
            needed = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button) +
                     style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button) + text;
        EXPECT_LE(needed, button->width())
            << button->objectName().toStdString() << " \"" << button->text().toStdString() << "\"";
    }
    for (auto* label : w.form().findChildren<QLabel*>()) {
        // Labels with no text or with helpContext 0 are skipped. A label without the property also
        // reads as 0.
        if (label->text().isEmpty() || label->property("helpContext").toInt() == 0)
            continue;
        EXPECT_LE(label->sizeHint().width(), label->width())
            << label->objectName().toStdString() << " \"" << label->text().toStdString() << "\"";
    }
}

TEST(MainWindow, DiagramWindowIsCreatedHidden)
{
    TestWindow w;
    // The diagram window belongs to the main form and exists from start-up as a hidden tool window
    // with fixed geometry.
    TForm2& form2 = w.form().form2();
    EXPECT_EQ(form2.objectName(), QStringLiteral("TForm2"));
    EXPECT_TRUE(form2.isHidden());
    EXPECT_TRUE(form2.windowFlags() & Qt::Tool);
    EXPECT_EQ(form2.size(), QSize(496, 290));
    EXPECT_EQ(form2.pos(), QPoint(1292, 79));
    EXPECT_EQ(form2.ui().Bevel16->geometry(), QRect(3, 4, 489, 282));
    EXPECT_EQ(form2.ui().TntImage1->geometry(), QRect(7, 9, 480, 270));
}

}  // namespace
