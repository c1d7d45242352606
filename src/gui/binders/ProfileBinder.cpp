/*
 * Binds the five profile buttons and the Load and Save buttons to the processor: a button turned
 * on selects its profile, Load and Save call the processor, and memory-slot failures show as an
 * error box. Load and Save are re-enabled from Processor::canStart on every availabilityChanged.
 */
#include "gui/binders/ProfileBinder.h"

#include "core/device/Processor.h"
#include "gui/EventGuard.h"
#include "ui_MainWindow.h"

namespace korvane {

ProfileBinder::ProfileBinder(BindingContext& context) : context_(context)
{
    auto& ui = context.ui;
    Processor& processor = context.processor;
    // Indexed from 0, so profile n is profileButtons[n - 1].
    QRadioButton* const profileButtons[] = {ui.profile1Radio, ui.profile2Radio, ui.profile3Radio, ui.profile4Radio,
                                            ui.profile5Radio};
    for (int profile = 1; profile <= 5; ++profile)
        onEvent(profileButtons[profile - 1], &QAbstractButton::toggled, this, context.dialogs,
                [this, profile](bool on) {
                    // A radio button also emits toggled(false) when another is chosen; only the
                    // one turned on selects.
                    if (on)
                        context_.processor.selectProfile(profile);
                });
    onEvent(ui.loadProfileButton, &QAbstractButton::clicked, this, context.dialogs,
            [this] { context_.processor.loadProfile(); });
    onEvent(ui.saveProfileButton, &QAbstractButton::clicked, this, context.dialogs,
            [this] { context_.processor.saveProfile(); });
    connect(&processor.memorySlots(), &MemorySlotOperations::failed, this,
            [this](const QString& message) { context_.dialogs.defaultErrorBox(defaultErrorText(message)); });
    connect(&processor, &Processor::availabilityChanged, this, &ProfileBinder::updateEnabled);
    updateEnabled();
}

void ProfileBinder::updateEnabled()
{
    // Live commands going out leave them enabled: a click then waits for the
    // command's wait to end.
    const Processor& processor = context_.processor;
    context_.ui.loadProfileButton->setEnabled(processor.canStart(Processor::Operation::LoadProfile));
    context_.ui.saveProfileButton->setEnabled(processor.canStart(Processor::Operation::SaveProfile));
}

}  // namespace korvane
