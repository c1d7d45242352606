#include "params/MemorySlots.h"

#include "app/AppContext.h"
#include "app/AppState.h"
#include "app/TForm1.h"
#include "core/sequences/ReplyTables.h"
#include "link/LinkController.h"
#include "params/ReplyEngine.h"
#include "ui/Events.h"
#include "ui_TForm1.h"

namespace korvane {

namespace {
// The slot buttons in slot order; their tag says the slot (0 is slot 1).
// TntRadioButton10 is slot 9 and TntRadioButton9 slot 10.
constexpr const char* SlotButtons[] = {"TntRadioButton1", "TntRadioButton2", "TntRadioButton3", "TntRadioButton4",
                                       "TntRadioButton5", "TntRadioButton6", "TntRadioButton7", "TntRadioButton8",
                                       "TntRadioButton10", "TntRadioButton9"};
constexpr const char* ProfileButtons[] = {"RadioButton6", "RadioButton7", "RadioButton8", "RadioButton9", "RadioButton10"};

// Defaults of the values that belong to no output, in the order Reset sets them.
struct DefaultValue {
    int param;
    int value;
};
constexpr DefaultValue ProcessorDefaults[] = {
    {param::WRH, 100}, {param::WRV, 100}, {param::WPH, 50}, {param::WPV, 50}, {param::LT, 0}, {param::LR, 0},
};
}  // namespace

MemorySlots::MemorySlots(AppContext& ctx) : ctx_(ctx), controls_(ctx.form)
{
    auto connectRadio = [&](const char* name, auto select) {
        auto* button = ctx.form.findChild<QRadioButton*>(QString::fromLatin1(name));
        onEvent(button, &QAbstractButton::toggled, this, ctx.dialogs, [this, button, select] {
            if (button->isChecked())
                (this->*select)(button->property("tag").toInt());
        });
    };
    for (const char* name : SlotButtons)
        connectRadio(name, &MemorySlots::SelectSlot);
    for (const char* name : ProfileButtons)
        connectRadio(name, &MemorySlots::SelectProfile);

    onEvent(ctx.ui.ReadBtn, &QAbstractButton::clicked, this, ctx.dialogs, [this] { ctx_.engine->StartReadBack(); });
    onEvent(ctx.ui.WriteBtn, &QAbstractButton::clicked, this, ctx.dialogs,
            [this] { ctx_.engine->StartWriteSequence(WriteProgressSpan); });
    onEvent(ctx.ui.ResetBtn, &QAbstractButton::clicked, this, ctx.dialogs, [this] { ResetBtnClick(); });
    onEvent(ctx.ui.TntButton5, &QAbstractButton::clicked, this, ctx.dialogs, [this] { SendProfileCommand('L'); });
    onEvent(ctx.ui.TntButton6, &QAbstractButton::clicked, this, ctx.dialogs, [this] { SendProfileCommand('X'); });
}

void MemorySlots::SelectSlot(int tag)
{
    // Every corner and warp frame carries the slot letter; nothing is sent now.
    const auto letter = static_cast<std::uint8_t>('A' + tag);
    ctx_.state.templates.CornerTemplate[framepos::CornerIndexLetter] = letter;
    ctx_.state.templates.WarpTemplate[framepos::WarpIndexLetter] = letter;
}

void MemorySlots::SelectProfile(int tag)
{
    ctx_.state.templates.ProfileTemplate[framepos::ProfileDigit] = static_cast<std::uint8_t>('0' + tag);
}

void MemorySlots::ResetBtnClick()
{
    // Each output's top-left corner to (0, 0) and top-right corner to (OutputMaxX, 0),
    // in the order top-left X, top-left Y, top-right Y, top-right X.
    for (int n = 1; n <= 4; ++n) {
        controls_.corner(n, ParamKind::TopLeftX).setPosition(0);
        controls_.corner(n, ParamKind::TopLeftY).setPosition(0);
        controls_.corner(n, ParamKind::TopRightY).setPosition(0);
        controls_.corner(n, ParamKind::TopRightX).setPosition(ctx_.state.OutputMaxX);
    }
    for (const DefaultValue& d : ProcessorDefaults)
        controls_.slider(d.param).setPosition(d.value);
    ctx_.engine->StartWriteSequence(ResetProgressSpan);  // does nothing without a link
}

void MemorySlots::SendProfileCommand(char action)
{
    AppState& state = ctx_.state;
    if (!state.LinkOpen)
        return;
    ctx_.link->PurgeSerialIfSelected();
    state.ReplyStep = ReplyStepIgnore;  // the processor's answer is of no interest
    state.templates.ProfileTemplate[framepos::ProfileAction] = static_cast<std::uint8_t>(action);
    ctx_.link->SendFrame(state.templates.ProfileTemplate);
}

}  // namespace korvane
