#include "gui/binders/ParameterBinder.h"

#include "core/device/Processor.h"
#include "core/params/TypedText.h"
#include "gui/EventGuard.h"
#include "ui_MainWindow.h"

#include <QScopedValueRollback>
#include <QTimer>

namespace korvane {

ParameterBinder::ParameterBinder(BindingContext& context, QWidget& window)
    : context_(context), controls_(window)
{
    ParameterSet& parameters = context.processor.parameters();
    for (int p = 0; p < ParamCount; ++p) {
        showRange(p, parameters.minimum(p), parameters.maximum(p));
        show(p, parameters.value(p));
        onEvent(&controls_.slider(p), &QAbstractSlider::valueChanged, this, context.dialogs,
                [this, p](int position) { sliderMoved(p, position); });
        if (DigitEdit* edit = controls_.edit(p))
            onEvent(edit, &QLineEdit::textChanged, this, context.dialogs,
                    [this, p](const QString& text) { textTyped(p, text); });
    }
    for (int n = 1; n <= 4; ++n)
        onEvent(&controls_.shiftModeBox(n), &QAbstractButton::toggled, this, context.dialogs,
                [this, n](bool on) { shiftModeClicked(n, on); });
    onEvent(context.ui.realTimeBox, &QAbstractButton::toggled, this, context.dialogs,
            [this](bool on) {
                if (!showing_)
                    context_.processor.setRealTime(on);
            });

    connect(&parameters, &ParameterSet::valueChanged, this, &ParameterBinder::show);
    connect(&parameters, &ParameterSet::rangeChanged, this, &ParameterBinder::showRange);
    connect(&parameters, &ParameterSet::shiftModeChanged, this, &ParameterBinder::showShiftMode);
    connect(&parameters, &ParameterSet::singleOutputModeChanged, this, &ParameterBinder::updateEnabled);
    connect(&context.processor, &Processor::realTimeChanged, this, &ParameterBinder::showRealTime);
    connect(&context.processor.live(), &LiveCommandSender::failed, this, &ParameterBinder::liveCommandFailed);
    updateEnabled();
}

void ParameterBinder::sliderMoved(int param, int position)
{
    if (!showing_)
        context_.processor.parameters().setValue(param, position);
}

void ParameterBinder::textTyped(int param, const QString& text)
{
    if (showing_)
        return;
    const TypedValue typed = interpretTypedText(context_.processor.parameters(), param, text);
    if (typed.shownText) {
        QScopedValueRollback showing(showing_, true);
        controls_.edit(param)->setText(*typed.shownText);
    }
    context_.processor.parameters().setValue(param, typed.value);
}

void ParameterBinder::show(int param, int value)
{
    QScopedValueRollback showing(showing_, true);
    controls_.slider(param).setValue(value);
    const QString text = QString::number(value);
    if (DigitEdit* edit = controls_.edit(param)) {
        if (edit->text() != text)
            edit->setText(text);
    } else {
        controls_.label(param)->setText(text);
    }
}

void ParameterBinder::showRange(int param, int minimum, int maximum)
{
    QScopedValueRollback showing(showing_, true);
    controls_.slider(param).setRange(minimum, maximum);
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
    for (int n = 1; n <= 4; ++n)
        controls_.shiftModeBox(n).setEnabled(parameters.outputInUse(n));
}

}  // namespace korvane
