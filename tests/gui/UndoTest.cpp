// Undo and redo of the values in the window: which user actions make one step each,
// the keys that walk the history, and what starts a new history or holds it.

#include "WindowTestSupport.h"
#include "core/files/SettingsCodec.h"
#include "support/core/TestFiles.h"
#include "support/gui/UserInput.h"

#include <QPushButton>

namespace korvane::test {
namespace {

constexpr int TLX1 = param::corner(1, ParamKind::TopLeftX);
constexpr int TLY2 = param::corner(2, ParamKind::TopLeftY);

class Undo : public ::testing::Test {
protected:
    // The window must be shown and active so that QApplication::focusWidget() is non-null; undo()
    // and redo() dereference it.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(showActive(w.window())); }

    ParameterValues values() { return w.processor().parameters().values(); }
    // Ctrl+Z goes to the focused widget, so undo passes through the window's own key handling, as
    // a user's key press would.
    void undo() { pressKey(*QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier); }
    // Redo has two bindings: Ctrl+Shift+Z by default, or Ctrl+Y when alternative is true.
    void redo(bool alternative = false)
    {
        if (alternative)
            pressKey(*QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier);
        else
            pressKey(*QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    }

    // controls and device are built from w, so they are declared after it and constructed after
    // it.
    TestWindow w;
    ParameterControls controls{w.window()};
    AnsweringDevice device{w};
};

TEST_F(Undo, EachUserActionIsOneStepThatUndoAndRedoWalkThrough)
{
    // states[0] holds the starting values, and each step appends one state. Because step asserts a
    // change, neighbouring states always differ.
    std::vector<ParameterValues> states{values()};
    auto step = [&](const char* what, auto action) {
        action();
        ASSERT_NE(values(), states.back()) << what << " changed nothing";
        states.push_back(values());
    };

    step("a drag", [&] {
        // The drag passes through three distinct positions, each a change of its own, yet the
        // whole drag must count as a single undo step.
        const auto positions = dragThumb(controls.slider(TLX1), {5, 10, 20});
        ASSERT_EQ(positions.size(), 3u);
        ASSERT_NE(positions[0], positions[2]) << "each move is a change of its own";
    });
    step("an arrow key held down", [&] {
        // One press and two auto-repeats take the slider from 0 to 3 as a single step.
        ParamSlider& slider = controls.slider(TLY2);
        slider.setFocus();
        pressKey(slider, Qt::Key_Right);
        repeatKey(slider, Qt::Key_Right);
        repeatKey(slider, Qt::Key_Right);
        EXPECT_EQ(slider.value(), 3);
    });
    step("Page Up in an edit box", [&] {
        DigitEdit& box = *controls.edit(param::WPH);
        box.setFocus();
        pressKey(box, Qt::Key_PageUp);
        EXPECT_EQ(w.processor().parameters().value(param::WPH), 60);
    });
    step("a number typed into a box", [&] {
        DigitEdit& box = *controls.edit(param::LT);
        box.setFocus();
        type(box, "450");
        EXPECT_EQ(w.processor().parameters().value(param::LT), 450);
    });
    step("Reset", [&] { w.ui().resetButton->click(); });
    step("Load Setting", [&] {
        ParameterValues loaded = values();
        loaded[param::WRV] = 170;
        loaded[TLY2] = 99;
        const QString file = w.tempDir.filePath(QStringLiteral("loaded.ZLT"));
        // The file array starts zeroed and takes the window's values with two of them changed, so
        // loading it is a visible change.
        SettingsValues fileValues{};
        std::copy(loaded.begin(), loaded.end(), fileValues.begin());
        writeTestFile(file, encodeSettings(fileValues));
        // The file name is queued before the click so the load dialog answers with it.
        w.dialogs.fileAnswers.push_back(file);
        w.ui().loadSettingButton->click();
    });
    // Leaving the box ends the number: the next digits are a step of their own.
    step("a second number typed into the box", [&] {
        DigitEdit& box = *controls.edit(param::LT);
        box.setFocus();
        type(box, " 12");
    });

    // With 8 states (the start plus 7 steps), i runs from 7 down to 1, and each undo restores
    // states[i - 1].
    for (std::size_t i = states.size() - 1; i > 0; --i) {
        undo();
        ASSERT_EQ(values(), states[i - 1]) << "undo to state " << i - 1;
    }
    // One undo too many, at the start of the history, leaves the values as they are.
    undo();
    EXPECT_EQ(values(), states.front()) << "nothing before the first step";
    for (std::size_t i = 1; i < states.size(); ++i) {
        // Even i uses Ctrl+Y and odd i uses Ctrl+Shift+Z, so both redo bindings are exercised.
        redo(i % 2 == 0);
        ASSERT_EQ(values(), states[i]) << "redo to state " << i;
    }
    // The space in " 12" selects the box's 450, so the digits replace it rather than append.
    EXPECT_EQ(controls.edit(param::LT)->text(), "12");
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(Undo, AReadBackOrTheResolutionQueryStartsANewHistory)
{
    device.memory["OPM"] = 0;    // 1280 x 720
    device.memory["MDN"] = 105;  // one output
    // 1500 lies above the 1280 limit that the query sets, so the query must clamp it.
    controls.slider(TLX1).setValue(1500);
    controls.slider(param::WRH).setValue(150);

    // The query lowers the maximum: what came before cannot be undone.
    openSerialLinkAndQuery(w, device);
    ASSERT_EQ(w.processor().parameters().value(TLX1), 1280);
    undo();
    EXPECT_EQ(w.processor().parameters().value(TLX1), 1280);
    EXPECT_EQ(w.processor().parameters().value(param::WRH), 150);

    // A read-back that brings back the very values held starts a new history too.
    controls.slider(param::WRH).setValue(120);
    w.ui().writeButton->click();
    device.answerAll();
    w.ui().readButton->click();
    device.answerAll();
    // The read must have finished before undo, or the busy check would mask the result.
    ASSERT_FALSE(w.processor().runner().isBusy());
    ASSERT_EQ(w.processor().parameters().value(param::WRH), 120);
    // Counting the writes first shows that an undo with no history sends nothing to the device.
    const auto written = w.fakes.serial->written.size();
    undo();
    EXPECT_EQ(w.processor().parameters().value(param::WRH), 120);
    EXPECT_EQ(w.fakes.serial->written.size(), written);
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(Undo, NothingIsUndoneWhileASequenceRuns)
{
    FakeSerialPort& port = openSerialLinkAndQuery(w, device);
    controls.slider(param::LR).setValue(4);
    w.ui().writeButton->click();
    // The write sequence stays busy until the device answers, and an undo during it must be
    // ignored.
    ASSERT_TRUE(w.processor().runner().isBusy());
    undo();
    EXPECT_EQ(w.processor().parameters().value(param::LR), 4);
    device.answerAll();
    ASSERT_FALSE(w.processor().runner().isBusy());
    const auto written = port.written.size();
    undo();
    // Once the sequence is done, undo returns LR from 4 to its earlier 0.
    EXPECT_EQ(w.processor().parameters().value(param::LR), 0);
    EXPECT_EQ(port.written.size(), written) << "real-time mode is off";
}

}  // namespace
}  // namespace korvane::test
