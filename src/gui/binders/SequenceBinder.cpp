#include "gui/binders/SequenceBinder.h"

#include "core/device/Processor.h"
#include "core/params/ParameterHistory.h"
#include "core/texts/InterfaceTexts.h"
#include "core/texts/UiTextIds.h"
#include "gui/EventGuard.h"
#include "gui/Shortcuts.h"
#include "ui_MainWindow.h"

namespace korvane {

SequenceBinder::SequenceBinder(BindingContext& context) : context_(context)
{
    auto& ui = context.ui;
    Processor& processor = context.processor;
    slotButtons_ = {ui.slot1Radio, ui.slot2Radio, ui.slot3Radio, ui.slot4Radio, ui.slot5Radio,
                    ui.slot6Radio, ui.slot7Radio, ui.slot8Radio, ui.slot9Radio, ui.slot10Radio};
    for (int slot = 1; slot <= 10; ++slot)
        onEvent(slotButtons_[slot - 1], &QAbstractButton::toggled, this, context.dialogs, [this, slot](bool on) {
            if (on)
                context_.processor.selectSlot(slot);
        });
    // Each button is enabled exactly while its operation would act (updateEnabled),
    // so a click is never lost; Reset without a link still resets the values.
    onEvent(ui.readButton, &QAbstractButton::clicked, this, context.dialogs, [this] { context_.processor.readBack(); });
    onEvent(ui.writeButton, &QAbstractButton::clicked, this, context.dialogs, [this] { context_.processor.write(); });
    onEvent(ui.resetButton, &QAbstractButton::clicked, this, context.dialogs, [this] {
        // The values Reset changes can be undone as one step.
        ParameterHistory::Step step(context_.history);
        context_.processor.reset();
    });

    bindShortcut(*ui.readButton, shortcut::Read, context.texts, {uitext::Read},
                 QStringLiteral("reads the values of the selected memory slot from the processor"));
    bindShortcut(*ui.writeButton, shortcut::Write, context.texts, {uitext::Write},
                 QStringLiteral("writes the values into the processor's selected memory slot"));
    bindShortcut(*ui.resetButton, shortcut::Reset, context.texts, {uitext::Reset},
                 QStringLiteral("puts every value back to its start value and writes them into the selected memory slot"));

    SequenceRunner& runner = processor.runner();
    connect(&runner, &SequenceRunner::busyChanged, this, [this](bool busy) { context_.ui.waitPanel->setVisible(busy); });
    connect(&runner, &SequenceRunner::progressChanged, this, &SequenceBinder::showProgress);
    connect(&runner, &SequenceRunner::timedOut, this,
            [this] { context_.dialogs.plainMessage(context_.texts.text(uitext::CommunicationError)); });
    connect(&runner, &SequenceRunner::failed, this,
            [this](const QString& message) { context_.dialogs.defaultErrorBox(defaultErrorText(message)); });
    connect(&processor, &Processor::availabilityChanged, this, &SequenceBinder::updateEnabled);
    updateEnabled();
}

void SequenceBinder::showProgress(const SequenceRunner::Progress& progress)
{
    // A visible bar repaints itself at once when its value changes; the value moves
    // on every reply, before the next frame goes out, so it is redrawn from the
    // event loop instead.
    QProgressBar& bar = *context_.ui.sequenceBar;
    const bool updates = bar.updatesEnabled();
    bar.setUpdatesEnabled(false);
    bar.setRange(progress.minimum, progress.maximum);
    bar.setValue(progress.value);
    bar.setUpdatesEnabled(updates);
}

void SequenceBinder::updateEnabled()
{
    using Operation = Processor::Operation;
    const Processor& processor = context_.processor;
    auto& ui = context_.ui;
    ui.readButton->setEnabled(processor.canStart(Operation::ReadBack));
    ui.writeButton->setEnabled(processor.canStart(Operation::Write));
    ui.resetButton->setEnabled(processor.canStart(Operation::Reset));
    // A slot chosen while a read-back or write runs would split it across two slots.
    const bool slotSelectable = processor.canStart(Operation::SelectSlot);
    for (QRadioButton* button : slotButtons_)
        button->setEnabled(slotSelectable);
}

}  // namespace korvane
