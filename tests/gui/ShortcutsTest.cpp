// The window's keyboard shortcuts and tooltips: each shortcut clicks its control
// while the control could be clicked, slider keys, and tooltips that say what a
// control moves or needs, in the chosen language where it has the words.

#include "WindowTestSupport.h"
#include "support/core/TestFiles.h"
#include "support/gui/UserInput.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

namespace korvane::test {
namespace {

// Index of TV1's top-left X value. It serves as the focus origin for the shortcut tests and as one
// of the values the slider-key test steps.
constexpr int TLX1 = param::corner(1, ParamKind::TopLeftX);

// One shortcut to check: the object name of the button it must click, the key and modifiers that
// press it, and the full tooltip that button must show, which ends with the same key combination
// in brackets.
struct ShortcutCase {
    const char* control;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* toolTip;
};

// Ctrl+R and Ctrl+Shift+R both appear, so the table also checks that Shift alone tells Reset apart
// from Read.
const ShortcutCase ShortcutCases[] = {
    {"readButton", Qt::Key_R, Qt::ControlModifier,
     "Read: reads the values of the selected memory slot from the processor (Ctrl+R)"},
    {"writeButton", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier,
     "Write: writes the values into the processor's selected memory slot (Ctrl+Shift+W)"},
    {"resetButton", Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier,
     "Reset: puts every value back to its start value and writes them into the selected memory slot (Ctrl+Shift+R)"},
    {"saveSettingButton", Qt::Key_S, Qt::ControlModifier, "Save Setting: saves the values in an alignment file (Ctrl+S)"},
    {"loadSettingButton", Qt::Key_O, Qt::ControlModifier,
     "Load Setting: loads the values from an alignment file (Ctrl+O)"},
    {"connectButton", Qt::Key_L, Qt::ControlModifier,
     "Connect / Close: opens the link chosen on the left, or closes the open one (Ctrl+L)"},
    {"realTimeBox", Qt::Key_T, Qt::ControlModifier,
     "Real Time: while a link is open, each change of a value goes to the processor at once (Ctrl+T)"},
    {"diagramBox", Qt::Key_D, Qt::ControlModifier, "Diagram: shows or hides the diagram of the outputs' outlines (Ctrl+D)"},
};

// Each test first shows the window and makes it active so key presses reach it. The
// ParameterControls member finds each value's slider and, where there is one, its edit box.
class Shortcuts : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(showActive(w.window())); }
    QAbstractButton& control(const char* name) { return *w.find<QAbstractButton>(name); }

    TestWindow w;
    ParameterControls controls{w.window()};
};

TEST_F(Shortcuts, EachClicksItsControlFromAnywhereAndItsTooltipNamesIt)
{
    // Read and Write act only with a link open.
    AnsweringDevice device(w);
    openSerialLinkAndQuery(w, device);
    // The edit box of TV1's top-left X is the first focus origin. It keeps its own editing keys,
    // yet the shortcuts must still pass through it.
    DigitEdit& box = *controls.edit(TLX1);
    for (const ShortcutCase& c : ShortcutCases) {
        QAbstractButton& button = control(c.control);
        EXPECT_EQ(button.toolTip(), QString::fromUtf8(c.toolTip));
        int clicks = 0;
        // The connection is removed at the end of each pass because the lambda refers to this
        // pass's counter, which goes out of scope afterwards.
        const auto counting = QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
        // From an edit box, which keeps the keys it edits with, and from a slider.
        for (QWidget* from : {static_cast<QWidget*>(&box), static_cast<QWidget*>(&controls.slider(TLX1))}) {
            // An origin that is disabled at this point cannot take focus, so it is skipped rather
            // than failing the focus assertion.
            if (!from->isEnabled())
                continue;
            from->setFocus();
            ASSERT_TRUE(from->hasFocus());
            const int before = clicks;
            pressKey(*from, c.key, c.modifiers);
            EXPECT_EQ(clicks, before + 1) << c.control << " from " << from->objectName().toStdString();
            // Cancelling the runner ends whatever the key started, so that work does not hold the
            // controls or swallow the next key press.
            w.processor().runner().cancel();  // the read-back or write the key started
            // Focus may leave the origin only when the origin has become disabled.
            EXPECT_TRUE(from->hasFocus() || !from->isEnabled()) << c.control << ": the focus stays";
        }
        QObject::disconnect(counting);
    }
    // No shortcut, including Save and Load with their answered dialogs, may leave the window
    // inactive.
    EXPECT_TRUE(w.window().isActiveWindow());
}

TEST_F(Shortcuts, ControlsThatCannotBeClickedTakeNoShortcut)
{
    int reads = 0, saves = 0;
    QObject::connect(w.ui().readButton, &QAbstractButton::clicked, [&] { ++reads; });
    QObject::connect(w.ui().saveSettingButton, &QAbstractButton::clicked, [&] { ++saves; });
    // The loop-range slider takes focus so that a plain widget, not the target button, receives
    // the key.
    QWidget& focus = controls.slider(param::LR);
    focus.setFocus();

    w.ui().realTimeBox->click();  // Read is disabled in real-time mode
    ASSERT_FALSE(w.ui().readButton->isEnabled());
    pressKey(focus, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(reads, 0);

    // On the firmware page Save Setting is hidden. Ctrl+S pressed there must neither click it nor
    // ask for a file.
    w.ui().pages->setCurrentWidget(w.ui().firmwarePage);  // the design page is hidden
    ASSERT_FALSE(w.ui().saveSettingButton->isVisible());
    pressKey(*w.ui().chooseFirmwareButton, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(w.dialogs.fileRequests.empty());
}

TEST_F(Shortcuts, SliderKeysStepByOneOrTenOnTheSliderAndInItsBox)
{
    // Left and Right act only on the slider, while Up, Down, Page Up and Page Down act in the edit
    // box too. Starting from the minimum plus 50 keeps the steps of minus 10 and plus 10 inside
    // every tested range.
    const struct {
        Qt::Key key;
        int steps;
        bool inBox;
    } cases[] = {
        {Qt::Key_Right, 1, false},   {Qt::Key_Left, -1, false},  {Qt::Key_Up, 1, true},
        {Qt::Key_Down, -1, true},    {Qt::Key_PageUp, 10, true}, {Qt::Key_PageDown, -10, true},
    };
    for (int p : {TLX1, param::WRH, param::WPV, param::LT}) {
        ParamSlider& slider = controls.slider(p);
        for (const auto& c : cases) {
            for (bool inBox : {false, true}) {
                // The box pass is skipped for keys the box does not take, and for values that have
                // no edit box, where edit() returns null.
                if (inBox && (!c.inBox || !controls.edit(p)))
                    continue;
                slider.setValue(slider.minimum() + 50);
                QWidget& target = inBox ? static_cast<QWidget&>(*controls.edit(p)) : slider;
                target.setFocus();
                pressKey(target, c.key);
                // The check reads the model value, so it proves the key reached the parameter and
                // did not only move the widget. For example, Warp Ratio H runs from 25, so it
                // starts at 75 and Page Down leaves 65.
                EXPECT_EQ(w.processor().parameters().value(p), slider.minimum() + 50 + c.steps)
                    << Params[p].name << " key " << c.key << (inBox ? " in the box" : " on the slider");
            }
        }
    }
}

TEST_F(Shortcuts, ParameterTooltipsSayWhatTheyMoveAndFollowTheResolution)
{
    const auto tip = [&](const char* name) { return w.find<QWidget>(name)->toolTip(); };
    // The slider's text names the arrow keys, while the box's text names Up and Down, matching the
    // keys each one takes.
    EXPECT_EQ(tip("topLeftX1Slider"), "TV1, Top Left X: horizontal position of this corner of the picture, 0 to 1920 pixels\n"
                                      "Arrow keys: 1 step, Page Up/Page Down: 10 steps");
    EXPECT_EQ(tip("topRightY3Edit"), "TV3, Top Right Y: vertical position of this corner of the picture, 0 to 1080 pixels\n"
                                     "Up/Down: 1 step, Page Up/Page Down: 10 steps");
    EXPECT_EQ(tip("warpRatioHLabel"), "Warp Ratio H: the processor's horizontal warp ratio, 25 to 200");
    EXPECT_TRUE(tip("warpPositionVSlider").startsWith("Warp Position V: the processor's vertical warp position, 0 to 100\n"));
    EXPECT_EQ(tip("loopRangeLabel"), "Loop Range: the processor's loop range, 0 to 10");
    EXPECT_TRUE(tip("loopTimeEdit").startsWith("Loop Time: the processor's loop time, 0 to 600\n"));
    EXPECT_EQ(tip("tv2ShiftModeBox"), "Shift mode: the top-right corner of TV2 follows every move of its top-left corner");

    // The link controls say what each kind of link needs.
    EXPECT_TRUE(tip("serialRadio").contains("serial port"));
    EXPECT_TRUE(tip("serialPortBox").contains("serial port"));
    EXPECT_TRUE(tip("tcpRadio").contains("IP address"));
    // The address box's tooltip includes UnusedTcpPort, the TCP port number the test expects to
    // see there.
    EXPECT_TRUE(tip("addressBox").contains(QStringLiteral("TCP port %1").arg(UnusedTcpPort)));
    EXPECT_TRUE(tip("usbRadio").contains("plugged in"));

    AnsweringDevice device(w);
    device.memory["OPM"] = 0;    // 1280 x 720
    device.memory["MDN"] = 105;  // one output
    openSerialLinkAndQuery(w, device);
    // Once the query reports this resolution, every corner range follows it, including TV4's, even
    // with one output shown.
    EXPECT_TRUE(tip("topLeftX1Slider").contains("0 to 1280 pixels"));
    EXPECT_TRUE(tip("topRightY1Edit").contains("0 to 720 pixels"));
    EXPECT_TRUE(tip("topLeftX4Slider").contains("0 to 1280 pixels"));
}

TEST(ShortcutTexts, TooltipsTakeTheChosenLanguagesWordsAndEnglishForTheRest)
{
    QTemporaryDir folder;
    // The INI file gives German words for only a few strings. All other text must stay English.
    writeTestFile(folder.filePath("UI.INI"), std::string("[Deutsch]\nStr1=Ausgang 1\nStr12=Verbinden\n"
                                                         "Str13=Schlie\xC3\x9F" "en\nStr22=Oben links\n"
                                                         "[English]\nStr0=Korvane Align Tool\n"));
    writeTestFile(folder.filePath("SYSTEM.INI"), std::string("[SYSTEM]\nUI=1\n"));
    TestWindow::Options options;
    options.iniFolder = folder.path();
    TestWindow w(options);
    // Before the language box is used, the tooltip is in English.
    EXPECT_TRUE(w.ui().topLeftX1Slider->toolTip().startsWith("TV1, Top Left X:"));

    w.ui().languageBox->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, which Qt emits only for a user's choice, so the
    // signal is emitted by hand to switch the language.
    emit w.ui().languageBox->activated(0);
    EXPECT_TRUE(w.ui().topLeftX1Slider->toolTip().startsWith("Ausgang 1, Oben links X: horizontal position"));
    EXPECT_EQ(w.ui().connectButton->toolTip(),
              QString::fromUtf8("Verbinden / Schlie\xC3\x9F" "en: opens the link chosen on the left, or closes the open one (Ctrl+L)"));
    // The file has no German word for Read, so that part of its tooltip stays English.
    EXPECT_TRUE(w.ui().readButton->toolTip().startsWith("Read: "));
}

}  // namespace
}  // namespace korvane::test
