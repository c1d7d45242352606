// The memory slots and sequences on the window: Read, Write and Reset through the
// serial link to a stand-in processor, the waiting panel and its progress bar, the
// reply time-out, the slot and profile buttons, the model query's fields and what a
// single-output processor leaves in use.

#include "WindowTestSupport.h"

#include "core/files/SettingsCodec.h"
#include "support/core/DistinctValues.h"
#include "support/core/TestFiles.h"
#include "support/gui/UserInput.h"

#include <QCheckBox>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>

#include <functional>

namespace korvane::test {
namespace {

using Frames = std::vector<std::string>;

class Sequences : public ::testing::Test {
protected:
    Sequences() : port(openSerialLinkAndQuery(w, device)) {}

    ParameterValues values() { return w.processor().parameters().values(); }
    void expectIdleAfterSequence()
    {
        EXPECT_FALSE(w.processor().runner().isBusy());
        EXPECT_TRUE(w.ui().waitPanel->isHidden());
        EXPECT_EQ(w.clock.activeTimers(), 0) << "no pause or time-out left running";
    }

    TestWindow w;
    AnsweringDevice device{w};
    FakeSerialPort& port;
};

TEST_F(Sequences, WriteThenReadBackThroughTheButtonsBringsTheValuesBack)
{
    w.processor().parameters().setValues(distinctValues());
    const std::size_t starts = w.clock.starts.size();

    w.ui().writeButton->click();
    EXPECT_FALSE(w.ui().waitPanel->isHidden());
    EXPECT_FALSE(w.ui().writeButton->isEnabled()) << "no other operation while the write runs";
    device.answerAll();
    const Frames written = framesOn(port);
    ASSERT_EQ(written.size(), 24u);
    EXPECT_EQ(written.front(), "S00MMB+001");
    EXPECT_EQ(written[11], "S00UAC1033");
    EXPECT_EQ(written.back(), "S00MLT+599");
    EXPECT_EQ(waitsOf(w.clock, starts, 30).size(), 23u);
    EXPECT_EQ(waitsOf(w.clock, starts, 500).size(), 1u);
    expectIdleAfterSequence();
    EXPECT_TRUE(w.ui().writeButton->isEnabled());

    // Back to the start values without a link, then read the slot back.
    w.ui().connectButton->click();
    w.ui().resetButton->click();  // only the values change
    ASSERT_NE(values(), distinctValues());
    FakeSerialPort& again = openSerialLinkAndQuery(w, device);

    w.ui().readButton->click();
    EXPECT_FALSE(w.ui().waitPanel->isHidden());
    device.answerAll();
    EXPECT_EQ(framesOn(again).size(), 22u);
    EXPECT_EQ(values(), distinctValues());
    EXPECT_EQ(w.ui().topRightX3Edit->text(), "1033");
    EXPECT_EQ(w.ui().loopRangeLabel->text(), "10");
    EXPECT_EQ(w.ui().topRightX3Slider->value(), 1033);
    expectIdleAfterSequence();
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(Sequences, ProgressBarRangesFollowTheSequencesWithoutEverInverting)
{
    QProgressBar& bar = *w.ui().sequenceBar;
    std::vector<std::pair<int, int>> ranges;
    QObject::connect(&bar, &QProgressBar::valueChanged, [&] { ranges.emplace_back(bar.minimum(), bar.maximum()); });

    w.ui().readButton->click();
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 19);
    EXPECT_EQ(bar.value(), 0);
    device.answerAll();
    EXPECT_EQ(bar.value(), 19);  // steps 20 and 21 keep the bar full

    w.ui().writeButton->click();
    EXPECT_EQ(bar.minimum(), 100);
    EXPECT_EQ(bar.maximum(), 128);
    EXPECT_EQ(bar.value(), 100);
    device.answerAll();
    EXPECT_EQ(bar.value(), 128);

    w.ui().resetButton->click();
    EXPECT_EQ(bar.maximum(), 127);
    EXPECT_EQ(bar.value(), 100);
    device.answerAll();

    w.ui().readButton->click();
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 19);
    EXPECT_EQ(bar.value(), 0);
    for (auto [min, max] : ranges)
        EXPECT_LE(min, max);
}

TEST_F(Sequences, TimeOutShowsTheCommunicationErrorAndALateReplyCarriesTheSequenceToItsEnd)
{
    device.memory["YAA"] = 333;
    w.ui().readButton->click();
    device.answerOne();  // the first read
    ASSERT_FALSE(w.ui().waitPanel->isHidden());

    // Two seconds without a reply: the box shows while the panel is still up.
    bool panelShownUnderTheBox = false;
    w.dialogs.whileNextDialogOpen = [&] { panelShownUnderTheBox = !w.ui().waitPanel->isHidden(); };
    w.clock.advance(2000);
    EXPECT_EQ(w.dialogs.messages,
              (std::vector<ShownMessage>{{ShownMessage::Plain, QStringLiteral("Communication Error !!")}}));
    EXPECT_TRUE(panelShownUnderTheBox);
    EXPECT_TRUE(w.ui().waitPanel->isHidden());
    EXPECT_TRUE(w.ui().readButton->isEnabled());

    device.answerOne();  // the late reply to the second request
    EXPECT_EQ(w.processor().parameters().value(param::corner(1, ParamKind::TopLeftY)), 333);
    EXPECT_EQ(framesOn(port).back(), "S00UAAR000");
    EXPECT_TRUE(w.ui().waitPanel->isHidden());
    device.answerAll();
    EXPECT_EQ(framesOn(port).size(), 22u);
    EXPECT_EQ(w.dialogs.messages.size(), 1u);
    expectIdleAfterSequence();
}

// A port that takes nothing: the frame waits in the link and the window goes on;
// 2 s on, the frame is dropped and told as the failed send it is, not as a
// processor that does not answer. The link stays open for the next try.
TEST_F(Sequences, AFrameThePortTakesNothingOfIsToldAsAFailedSendNotAsATimeOut)
{
    port.room = 0;
    w.ui().readButton->click();
    EXPECT_FALSE(w.ui().waitPanel->isHidden());
    w.clock.advance(1999);
    EXPECT_TRUE(w.dialogs.messages.empty());
    w.clock.advance(1);
    EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{ShownMessage::DefaultError,
                                                              QStringLiteral("WriteFile function failed (Error: 110)")}}));
    expectIdleAfterSequence();
    EXPECT_TRUE(w.processor().isOpen());

    port.room = -1;
    w.ui().readButton->click();
    device.answerAll();
    EXPECT_EQ(framesOn(port).size(), 22u);
    EXPECT_EQ(w.dialogs.messages.size(), 1u);
    expectIdleAfterSequence();
}

TEST_F(Sequences, SlotButtonsInSlotOrderPutTheirLetterIntoCornerAndWarpFrames)
{
    struct Case {
        QRadioButton* button;
        char letter;
    };
    for (const Case& c : {Case{w.ui().slot3Radio, 'C'}, Case{w.ui().slot9Radio, 'I'}, Case{w.ui().slot10Radio, 'J'}}) {
        SCOPED_TRACE(c.letter);
        c.button->click();
        EXPECT_TRUE(port.written.empty()) << "selecting sends nothing";
        w.ui().readButton->click();
        device.answerAll();
        const Frames frames = framesOn(port);
        ASSERT_EQ(frames.size(), 22u);
        EXPECT_EQ(frames[0], std::string("S00X") + c.letter + "AR000");
        EXPECT_EQ(frames[16].substr(0, 6), std::string("S00HR") + c.letter);
        EXPECT_EQ(frames[20], "S00MLRR000");  // loop frames carry no slot
        port.written.clear();
        device.skipSent();
    }
}

TEST_F(Sequences, ProfileButtonsSendOneFrameWhoseAnswerIsIgnored)
{
    struct Case {
        QRadioButton* profile;
        QPushButton* button;
        const char* frame;
    };
    const Case cases[] = {
        {w.ui().profile1Radio, w.ui().loadProfileButton, "S00PFL+000"},
        {w.ui().profile3Radio, w.ui().loadProfileButton, "S00PFL+002"},
        {w.ui().profile5Radio, w.ui().saveProfileButton, "S00PFX+004"},
        {w.ui().profile2Radio, w.ui().saveProfileButton, "S00PFX+001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        c.profile->click();
        EXPECT_TRUE(port.written.empty());
        const int purges = port.inputPurges;
        c.button->click();
        EXPECT_EQ(framesOn(port), Frames{c.frame});
        EXPECT_EQ(port.inputPurges, purges + 1);
        EXPECT_TRUE(w.ui().waitPanel->isHidden());

        const ParameterValues before = values();
        port.receive("S00XAA0999\r\n");  // the answer changes nothing
        w.clock.advance(100);
        EXPECT_EQ(values(), before);
        EXPECT_EQ(port.written.size(), 1u);
        port.written.clear();
    }
}

TEST(WithoutALink, ReadWriteLoadAndSaveAreOutOfUseAndResetOnlyResetsTheValues)
{
    TestWindow w;
    w.ui().serialRadio->click();
    w.processor().parameters().setValues(distinctValues());
    for (QPushButton* button : {w.ui().readButton, w.ui().writeButton, w.ui().loadProfileButton,
                                w.ui().saveProfileButton}) {
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
        button->click();
    }
    EXPECT_TRUE(w.ui().resetButton->isEnabled());
    EXPECT_EQ(w.processor().parameters().values(), distinctValues());
    EXPECT_TRUE(w.ui().waitPanel->isHidden());

    w.ui().resetButton->click();
    for (int p = 0; p < ParamCount; ++p)
        EXPECT_EQ(w.processor().parameters().value(p), Params[p].start) << Params[p].name;
    EXPECT_TRUE(w.ui().waitPanel->isHidden());
    EXPECT_EQ(w.fakes.serial, nullptr) << "no port was ever made";
}

// ---- Controls enabled exactly while their operation would act ----

// Counts the times a widget was enabled or disabled.
class EnabledChanges : public QObject {
public:
    explicit EnabledChanges(std::initializer_list<QWidget*> widgets)
    {
        for (QWidget* widget : widgets)
            widget->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::EnabledChange;
        return false;
    }
};

// Between two frames of a sequence (the model query's 30 ms pacing) and in the
// closing wait of a read-back that late replies carried to its end, the processor
// would refuse Read, Write and Reset: they are out of use, and Reset changes no
// value. The profile buttons stay in use. Once the pause is over all act again.
TEST(RunnerPauses, TakeReadWriteAndResetOutOfUse)
{
    struct Pause {
        const char* name;
        int restMs;  // until the pause is over
        std::function<void(TestWindow&, AnsweringDevice&)> reach;
    };
    const Pause pauses[] = {
        {"the model query's pacing", 30,
         [](TestWindow& w, AnsweringDevice&) {
             FakeSerialPort& port = openSerialLink(w);
             port.receive("S00OPM+001\r\n");
             ASSERT_EQ(framesOn(port).back(), "S00MDNR001");
         }},
        {"a closing wait after a time-out", 470,
         [](TestWindow& w, AnsweringDevice& device) {
             openSerialLinkAndQuery(w, device);
             w.ui().readButton->click();
             w.clock.advance(2000);  // "Communication Error !!"; late replies follow
             while (device.answerOne()) {
             }
             ASSERT_TRUE(w.ui().waitPanel->isHidden());
         }},
    };
    for (const Pause& pause : pauses) {
        SCOPED_TRACE(pause.name);
        TestWindow w;
        AnsweringDevice device(w);
        ASSERT_NO_FATAL_FAILURE(pause.reach(w, device));
        w.processor().parameters().setValue(param::WRH, 30);
        const std::size_t sent = w.fakes.serial->written.size();

        for (QPushButton* button : {w.ui().readButton, w.ui().writeButton, w.ui().resetButton})
            EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
        EXPECT_TRUE(w.ui().loadProfileButton->isEnabled());
        w.ui().resetButton->click();
        EXPECT_EQ(w.processor().parameters().value(param::WRH), 30);
        EXPECT_EQ(w.fakes.serial->written.size(), sent);

        w.clock.advance(pause.restMs);
        for (QPushButton* button : {w.ui().readButton, w.ui().writeButton, w.ui().resetButton})
            EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        w.ui().resetButton->click();
        EXPECT_EQ(w.processor().parameters().value(param::WRH), 100);
        EXPECT_EQ(framesOn(*w.fakes.serial).back(), "S00MMB+001");
    }
}

// A slot chosen during a sequence would split it across two slots: the slot buttons
// are out of use from the start of a read-back or write to the end of its closing wait.
TEST_F(Sequences, SlotButtonsAreOutOfUseWhileAReadBackOrWriteRuns)
{
    for (QPushButton* start : {w.ui().readButton, w.ui().writeButton}) {
        SCOPED_TRACE(start->objectName().toStdString());
        w.ui().slot1Radio->click();
        start->click();
        EXPECT_FALSE(w.ui().slot3Radio->isEnabled());
        w.ui().slot3Radio->click();
        while (device.answerOne()) {
        }
        EXPECT_FALSE(w.ui().slot3Radio->isEnabled()) << "in the closing wait";
        EXPECT_EQ(w.processor().memorySlots().slot(), 1);

        w.clock.advance(500);
        for (QRadioButton* button : {w.ui().slot1Radio, w.ui().slot3Radio, w.ui().slot10Radio})
            EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        w.ui().slot3Radio->click();
        EXPECT_EQ(w.processor().memorySlots().slot(), 3);
        for (const std::string& frame : framesOn(port))
            EXPECT_TRUE(frame[3] != 'X' || frame[4] == 'A') << frame;
        port.written.clear();
        device.skipSent();
    }
}

// Dragging a slider in real time sends a live command after each wait; Load and
// Save stay in use all along, and a click in a live command's wait goes out when
// the wait ends, before the next live command.
TEST_F(Sequences, ProfileButtonsStayInUseWhileASliderIsDraggedInRealTime)
{
    ASSERT_NO_FATAL_FAILURE(showActive(w.window()));
    w.ui().realTimeBox->click();
    EnabledChanges changes{w.ui().loadProfileButton, w.ui().saveProfileButton};

    const std::vector<int> positions = dragThumb(*w.ui().topLeftX2Slider, {5, 10, 20});
    ASSERT_EQ(framesOn(port).size(), 1u) << "the first position is out, the others wait";
    ASSERT_TRUE(w.ui().loadProfileButton->isEnabled());
    w.ui().loadProfileButton->click();
    EXPECT_EQ(framesOn(port).size(), 1u) << "the click waits for the live command";

    w.clock.advance(60);
    const Frames frames = framesOn(port);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1], "S00PFL+000");
    EXPECT_EQ(frames[2], QStringLiteral("S00XAB%1").arg(positions.back(), 4, 10, QLatin1Char('0')).toStdString());
    w.clock.advance(60);
    EXPECT_EQ(framesOn(port).size(), 3u);
    EXPECT_EQ(changes.count, 0);
}

// ---- The model query ----

// The controls of TV2..TV4 that a single-output processor takes out of use.
std::vector<QWidget*> otherOutputControls(TestWindow& w)
{
    ParameterControls controls(w.window());
    std::vector<QWidget*> result;
    for (int n = 2; n <= 4; ++n) {
        for (ParamKind kind : {ParamKind::TopLeftX, ParamKind::TopLeftY, ParamKind::TopRightX, ParamKind::TopRightY}) {
            result.push_back(&controls.slider(param::corner(n, kind)));
            result.push_back(controls.edit(param::corner(n, kind)));
        }
        result.push_back(&controls.shiftModeBox(n));
    }
    return result;
}

TEST(ModelQuery, ResolutionAndModelSetTheMaximaTheOutputsAndTheFields)
{
    struct Case {
        int resolution;
        int model;
        int width, height;
        const char* name;
        bool single;
    };
    const Case cases[] = {
        {0, 105, 1280, 720, "Vela2", true},
        {8, 403, 1920, 1080, "Vela8", false},  // any other model: 1920 x 1080
        {9, 105, 1920, 1200, "Vela2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        TestWindow w;
        AnsweringDevice device(w);
        device.memory["OPM"] = c.resolution;
        device.memory["MDN"] = c.model;
        FakeSerialPort& port = openSerialLink(w);
        EXPECT_EQ(framesOn(port), Frames{"S00OPMR000"});
        device.answerAll();
        EXPECT_EQ(framesOn(port), (Frames{"S00OPMR000", "S00MDNR001"}));
        EXPECT_EQ(w.ui().modelLabel->text(), QLatin1String(c.name));
        EXPECT_EQ(w.ui().resolutionLabel->text(), QStringLiteral("%1 x %2").arg(c.width).arg(c.height));
        EXPECT_EQ(w.ui().topRightX1Slider->maximum(), c.width);
        EXPECT_EQ(w.ui().topLeftY4Slider->maximum(), c.height);
        for (QWidget* control : otherOutputControls(w))
            EXPECT_EQ(control->isEnabled(), !c.single) << control->objectName().toStdString();

        // Closing the serial link returns to four outputs at 1920 x 1080.
        w.ui().connectButton->click();
        EXPECT_TRUE(w.ui().modelLabel->text().isEmpty());
        EXPECT_TRUE(w.ui().resolutionLabel->text().isEmpty());
        EXPECT_EQ(w.ui().topRightX1Slider->maximum(), 1920);
        for (QWidget* control : otherOutputControls(w))
            EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    }
}

// While a single-output processor is connected, TV2..TV4 stay out of use whatever
// sets their values and take no keys, and with Real Time on nothing is sent for
// outputs B to D; the values Reset or a file puts there are held.
TEST(SingleOutputMode, OtherOutputsStayOutOfUseAndSendNothing)
{
    struct Case {
        const char* name;
        bool realTime;
        std::function<void(TestWindow&)> action;
        int topLeftX3;  // afterwards
    };
    const Case cases[] = {
        {"reset", false, [](TestWindow& w) { w.ui().resetButton->click(); }, 0},
        {"load setting", true,
         [](TestWindow& w) {
             SettingsValues values{};
             for (int p = 0; p < ParamCount; ++p)
                 values[p] = Params[p].start + 10;
             w.dialogs.fileAnswers.push_back(
                 writeTestFile(QDir(w.tempDir.path()).filePath("values.ZLT"), encodeSettings(values)));
             w.ui().loadSettingButton->click();
         },
         Params[param::corner(3, ParamKind::TopLeftX)].start + 10},
        {"slider keys", true,
         [](TestWindow& w) {
             QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
             QApplication::sendEvent(w.ui().topLeftX3Slider, &end);
         },
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow w;
        AnsweringDevice device(w);
        device.memory["OPM"] = 0;  // 1280 x 720
        device.memory["MDN"] = 105;
        w.processor().parameters().setValue(param::corner(3, ParamKind::TopLeftX), 100);
        w.ui().tv2ShiftModeBox->click();  // ends when the model arrives
        FakeSerialPort& port = openSerialLinkAndQuery(w, device);
        ASSERT_TRUE(w.processor().parameters().singleOutputMode());
        EXPECT_FALSE(w.ui().tv2ShiftModeBox->isChecked());
        for (QWidget* control : otherOutputControls(w))
            EXPECT_FALSE(control->isEnabled()) << "after the model: " << control->objectName().toStdString();
        if (c.realTime)
            w.ui().realTimeBox->click();

        c.action(w);
        device.answerAll();

        EXPECT_EQ(w.processor().parameters().value(param::corner(3, ParamKind::TopLeftX)), c.topLeftX3);
        EXPECT_EQ(w.ui().topLeftX3Slider->value(), c.topLeftX3);
        for (QWidget* control : otherOutputControls(w))
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
        for (const std::string& frame : framesOn(port)) {
            const bool corner = std::string("XYUV").find(frame[3]) != std::string::npos;
            EXPECT_FALSE(corner && frame[5] != 'A') << frame;
        }
    }
}

}  // namespace
}  // namespace korvane::test
