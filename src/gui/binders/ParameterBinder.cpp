/*
 * Binds each alignment value's slider, edit box or label, the four shift-mode boxes and the
 * real-time box to the processor's parameter set in both directions. Input handlers (sliderMoved,
 * textTyped, shiftModeClicked) write into ParameterSet inside ParameterHistory steps, and the
 * set's signals come back to show, showRange and showShiftMode, which write the controls. The
 * shared showing_ flag is held while a control is written from the set, so the signal that write
 * raises is dropped instead of being sent back. updateEnabled recomputes which controls take input
 * when shift mode, single-output mode or real-time mode changes.
 */
#include "gui/binders/ParameterBinder.h"

#include "core/device/Processor.h"
#include "core/params/ParameterHistory.h"
#include "core/params/TypedText.h"
#include "core/texts/InterfaceTexts.h"
#include "core/texts/UiTextIds.h"
#include "gui/EventGuard.h"
#include "gui/Shortcuts.h"
#include "ui_MainWindow.h"

#include <QScopedValueRollback>
#include <QTimer>

namespace korvane {

namespace {

// Steps of the history are joined by these keys: a slider's held key by the
// parameter, the digits typed into a box by the box.
int sliderKey(int param) { return param; }
// Edit keys start at ParamCount so they never equal a slider key: for parameter 3 the slider's key
// is 3 and the box's is ParamCount + 3, so a held slider key never merges with typing in that box.
int editKey(int param) { return ParamCount + param; }

// What a value's controls move, in the language's words where it has them, so
// that the tooltips follow the language.
QString parameterToolTip(const InterfaceTexts& texts, int param, int minimum, int maximum)
{
    const ParamInfo& info = Params[param];
    // Built from the bounds passed in: minimum 0 and maximum 100 give "0 to 100", which ends each
    // tip below.
    const QString range = QStringLiteral("%1 to %2").arg(minimum).arg(maximum);
    switch (info.kind) {
    case ParamKind::TopLeftX:
    case ParamKind::TopRightX:
    case ParamKind::TopLeftY:
    case ParamKind::TopRightY: {
        const QString corner = texts.text(isTopLeft(info.kind) ? uitext::TopLeft : uitext::TopRight);
        const bool x = isHorizontalCorner(info.kind);
        return QStringLiteral("%1, %2 %3: %4 position of this corner of the picture, %5 pixels")
            .arg(texts.text(uitext::outputTitle(info.output)), corner, x ? QStringLiteral("X") : QStringLiteral("Y"),
                 x ? QStringLiteral("horizontal") : QStringLiteral("vertical"), range);
    }
    case ParamKind::WarpRatioH:
    case ParamKind::WarpRatioV:
    case ParamKind::WarpPosH:
    case ParamKind::WarpPosV: {
        const bool ratio = info.kind == ParamKind::WarpRatioH || info.kind == ParamKind::WarpRatioV;
        const bool h = info.kind == ParamKind::WarpRatioH || info.kind == ParamKind::WarpPosH;
        return QStringLiteral("%1 %2: the processor's %3 warp %4, %5")
            .arg(texts.text(ratio ? uitext::WarpRatio : uitext::WarpPosition),
                 h ? QStringLiteral("H") : QStringLiteral("V"),
                 h ? QStringLiteral("horizontal") : QStringLiteral("vertical"),
                 ratio ? QStringLiteral("ratio") : QStringLiteral("position"), range);
    }
    case ParamKind::LoopRange:
        return QStringLiteral("%1: the processor's loop range, %2").arg(texts.text(uitext::LoopRange), range);
    case ParamKind::LoopTime:
        return QStringLiteral("%1: the processor's loop time, %2").arg(texts.text(uitext::LoopTime), range);
    }
    // A kind the switch does not name gets an empty tip; showToolTip still adds the key help to
    // it.
    return QString();
}

}  // namespace

ParameterBinder::ParameterBinder(BindingContext& context, QWidget& window)
    : context_(context), controls_(window)
{
    ParameterSet& parameters = context.processor.parameters();
    // Each control is set to the set's state before its handlers are connected, and the range goes
    // before the value because a slider clamps setValue into its current range.
    for (int p = 0; p < ParamCount; ++p) {
        showRange(p, parameters.minimum(p), parameters.maximum(p));
        show(p, parameters.value(p));
        ParamSlider& slider = controls_.slider(p);
        onEvent(&slider, &QAbstractSlider::valueChanged, this, context.dialogs,
                [this, p](int position) { sliderMoved(p, position); });
        connect(&slider, &ParamSlider::gestureStarted, this, [this] { context_.history.beginStep(); });
        // A press-to-release or a key press opens one step; at its end the step is keyed by the
        // slider, and a repeated key press merges into the previous step with that key, so a held
        // key undoes as one.
        connect(&slider, &ParamSlider::gestureFinished, this, [this, p](bool repeated) {
            context_.history.endStep(sliderKey(p),
                                     repeated ? ParameterHistory::Merge::WithSameKey : ParameterHistory::Merge::No);
        });
        if (DigitEdit* edit = controls_.edit(p)) {
            onEvent(edit, &QLineEdit::textChanged, this, context.dialogs,
                    [this, p](const QString& text) { textTyped(p, text); });
            // Leaving the box (or Return) ends the number typed into it.
            connect(edit, &QLineEdit::editingFinished, this, [this] { context_.history.seal(); });
            edit->setStepTarget(&slider);
        }
    }
    for (int n = 1; n <= 4; ++n)
        onEvent(&controls_.shiftModeBox(n), &QAbstractButton::toggled, this, context.dialogs,
                [this, n](bool on) { shiftModeClicked(n, on); });
    onEvent(context.ui.realTimeBox, &QAbstractButton::toggled, this, context.dialogs,
            [this](bool on) {
                // showRealTime sets this box while showing_ is true, so only a user's toggle
                // reaches the processor.
                if (!showing_)
                    context_.processor.setRealTime(on);
            });
    bindShortcut(*context.ui.realTimeBox, shortcut::RealTime, context.texts, {uitext::RealTime},
                 QStringLiteral("while a link is open, each change of a value goes to the processor at once"));

    // Values set elsewhere, such as from a loaded settings file, reach the controls through these
    // signals.
    connect(&parameters, &ParameterSet::valueChanged, this, &ParameterBinder::show);
    connect(&parameters, &ParameterSet::rangeChanged, this, &ParameterBinder::showRange);
    connect(&parameters, &ParameterSet::shiftModeChanged, this, &ParameterBinder::showShiftMode);
    connect(&parameters, &ParameterSet::singleOutputModeChanged, this, &ParameterBinder::updateEnabled);
    connect(&context.processor, &Processor::realTimeChanged, this, &ParameterBinder::showRealTime);
    connect(&context.processor.live(), &LiveCommandSender::failed, this, &ParameterBinder::liveCommandFailed);
    connect(&context.texts, &InterfaceTexts::textsChanged, this, &ParameterBinder::showToolTips);
    updateEnabled();
    showToolTips();
}

// Moves raised by show or showRange return early; the rest set the value, and the set's
// valueChanged comes back to show.
void ParameterBinder::sliderMoved(int param, int position)
{
    if (showing_)
        return;
    ParameterHistory::Step step(context_.history);
    context_.processor.parameters().setValue(param, position);
}

void ParameterBinder::textTyped(int param, const QString& text)
{
    if (showing_)
        return;
    // Edits of the same box merge into one step keyed by editKey until editingFinished seals it,
    // so the digits typed into a box undo together.
    ParameterHistory::Step step(context_.history, editKey(param), ParameterHistory::Merge::WithSameKey);
    const TypedValue typed = interpretTypedText(context_.processor.parameters(), param, text);
    // When the interpreted text differs from what was typed, the box is rewritten under showing_,
    // so the textChanged it raises does not re-enter this method.
    if (typed.shownText) {
        QScopedValueRollback showing(showing_, true);
        controls_.edit(param)->setText(*typed.shownText);
    }
    context_.processor.parameters().setValue(param, typed.value);
}

void ParameterBinder::show(int param, int value)
{
    // Held for the whole method, so the valueChanged and textChanged raised here are ignored by
    // sliderMoved and textTyped.
    QScopedValueRollback showing(showing_, true);
    controls_.slider(param).setValue(value);
    const QString text = QString::number(value);
    if (DigitEdit* edit = controls_.edit(param)) {
        // Written only when it differs, so a box already reading the value keeps its text and
        // cursor while the user types.
        if (edit->text() != text)
            edit->setText(text);
    } else {
        controls_.label(param)->setText(text);
    }
}

void ParameterBinder::showRange(int param, int minimum, int maximum)
{
    QScopedValueRollback showing(showing_, true);
    // setRange can clamp the slider's value and emit valueChanged, which showing_ keeps from
    // counting as input; the tip is redone because it states the range.
    controls_.slider(param).setRange(minimum, maximum);
    showToolTip(param);
}

void ParameterBinder::showToolTip(int param)
{
    const ParameterSet& parameters = context_.processor.parameters();
    const QString tip = parameterToolTip(context_.texts, param, parameters.minimum(param), parameters.maximum(param));
    // The two tips differ only in the keys they name; KeyPageStep is the Page Up/Page Down step in
    // both.
    controls_.slider(param).setToolTip(
        tip + QStringLiteral("\nArrow keys: 1 step, Page Up/Page Down: %1 steps").arg(ParamSlider::KeyPageStep));
    if (DigitEdit* edit = controls_.edit(param))
        edit->setToolTip(tip + QStringLiteral("\nUp/Down: 1 step, Page Up/Page Down: %1 steps").arg(ParamSlider::KeyPageStep));
    else
        controls_.label(param)->setToolTip(tip);
}

void ParameterBinder::showToolTips()
{
    // Called on textsChanged as well, so every tip is rebuilt in the new language.
    for (int p = 0; p < ParamCount; ++p)
        showToolTip(p);
    for (int n = 1; n <= 4; ++n)
        controls_.shiftModeBox(n).setToolTip(
            QStringLiteral("%1: the top-right corner of %2 follows every move of its top-left corner")
                .arg(context_.texts.text(uitext::ShiftMode), context_.texts.text(uitext::outputTitle(n))));
}

void ParameterBinder::shiftModeClicked(int output, bool on)
{
    if (showing_)
        return;
    ParameterSet& parameters = context_.processor.parameters();
    parameters.setShiftMode(output, on);
    // An output out of use takes no shift mode: the box shows what holds.
    showShiftMode(output, parameters.shiftMode(output));
}

void ParameterBinder::showShiftMode(int output, bool on)
{
    {
        // Only setChecked runs under showing_, so its toggled is ignored by shiftModeClicked;
        // updateEnabled then follows the new mode, since a top-right value in shift mode takes no
        // input.
        QScopedValueRollback showing(showing_, true);
        controls_.shiftModeBox(output).setChecked(on);
    }
    updateEnabled();
}

void ParameterBinder::showRealTime(bool on)
{
    {
        QScopedValueRollback showing(showing_, true);
        context_.ui.realTimeBox->setChecked(on);
    }
    updateEnabled();
}

void ParameterBinder::liveCommandFailed(const QString& message)
{
    // One change of a value can fail more than once (a shift move sends for two
    // values): the message shows once, when the change has been handled.
    if (failureShowing_)
        return;
    // The flag blocks further failures until the deferred box shows; the zero-delay single shot
    // runs from the event loop after the current change is handled, so only that change's first
    // message appears and a later change can report again.
    failureShowing_ = true;
    QTimer::singleShot(0, this, [this, message] {
        failureShowing_ = false;
        context_.dialogs.defaultErrorBox(defaultErrorText(message));
    });
}

void ParameterBinder::updateEnabled()
{
    const ParameterSet& parameters = context_.processor.parameters();
    const bool realTime = context_.processor.realTime();
    for (int p = 0; p < ParamCount; ++p) {
        const bool takesInput = parameters.acceptsInput(p);
        controls_.slider(p).setEnabled(takesInput);
        // In real-time mode values change through the sliders, each change going out
        // at once; of the boxes only the loop time's takes input then.
        if (DigitEdit* edit = controls_.edit(p))
            edit->setEnabled(p == param::LT || (takesInput && !realTime));
    }
    // A shift-mode box is usable only while its output is in use.
    for (int n = 1; n <= 4; ++n)
        controls_.shiftModeBox(n).setEnabled(parameters.outputInUse(n));
}

}  // namespace korvane
