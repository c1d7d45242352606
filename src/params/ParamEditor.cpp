/*
 * Connects every parameter's slider and edit box to a handler chosen by its ParamKind, and the
 * four shift-mode boxes and the real-time box to theirs. A slider change updates the display,
 * redraws the layout diagram for corners, and, when LiveGate passes and the output is in use,
 * sends the parameter's frame built from the templates and the slider's position, then sleeps. An
 * edit change parses and clamps the text and moves the slider, whose handler then runs nested. In
 * shift mode, the per-output anchors in AppState let a top-left move drag the top-right corner by
 * the same delta.
 */
#include "params/ParamEditor.h"

#include "app/AppContext.h"
#include "app/AppState.h"
#include "app/Clock.h"
#include "app/TForm1.h"
#include "core/sequences/ReplyTables.h"
#include "diagram/DiagramController.h"
#include "link/LinkController.h"
#include "ui/Events.h"
#include "ui_TForm1.h"

#include <optional>

namespace korvane {

namespace {

constexpr int CornerWaitMs = 60;  // after a corner command
constexpr int ShortWaitMs = 10;   // after a shift marker and every other command

// QString::toInt fails on empty text, on non-digits and on overflow, so each of these gives
// nullopt and the callers reset the box to "0".
std::optional<int> parseDecimal(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QString decimal(int value) { return QString::number(value); }

}  // namespace

ParamEditor::ParamEditor(AppContext& ctx) : ctx_(ctx), controls_(ctx.form)
{
    // The index p is the parameter number used for every ParamControls lookup and for
    // writeFrameFor, so the handlers capture it by value.
    for (int p = 0; p < ParamCount; ++p) {
        const ParamKind kind = Params[p].kind;
        auto sliderHandler = [this, p, kind] {
            // Warp and every other kind not listed fall to WarpSliderChange.
            switch (kind) {
            case ParamKind::TopLeftX:
            case ParamKind::TopLeftY: TopLeftChange(p); break;
            case ParamKind::TopRightX:
            case ParamKind::TopRightY: TopRightChange(p); break;
            case ParamKind::LoopRange: LoopRangeChange(); break;
            case ParamKind::LoopTime: LoopTimeSliderChange(); break;
            default: WarpSliderChange(p); break;
            }
        };
        onEvent(&controls_.slider(p), &QAbstractSlider::valueChanged, this, ctx.dialogs, sliderHandler);

        // Only parameters shown in an edit box get a text handler; those shown by a label take no
        // typed input.
        if (DigitEdit* edit = controls_.edit(p)) {
            auto editHandler = [this, p, kind] {
                if (isCorner(kind))
                    CornerEditChange(p);
                else if (kind == ParamKind::LoopTime)
                    LoopTimeEditChange();
                else
                    WarpPositionEditChange(p);
            };
            onEvent(edit, &QLineEdit::textChanged, this, ctx.dialogs, editHandler);
        }
    }
    for (int n = 1; n <= 4; ++n)
        onEvent(&controls_.shiftMode(n), &QAbstractButton::toggled, this, ctx.dialogs, [this, n] { ShiftModeClick(n); });
    onEvent(ctx.ui.RealTimeMode, &QAbstractButton::toggled, this, ctx.dialogs, [this] { RealTimeModeClick(); });
}

bool ParamEditor::LiveGate() const
{
    // The panel is tested for being hidden rather than visible, so the gate does not
    // depend on whether the window itself is on screen.
    return ctx_.state.LinkOpen && ctx_.ui.RealTimeMode->isChecked() && ctx_.ui.StatusPanel->isHidden();
}

bool ParamEditor::OutputInUse(int output) const
{
    return output == 1 || !ctx_.state.SingleOutputMode;
}

bool ParamEditor::KeepOutOfUse(int output, ParamSlider& slider)
{
    if (OutputInUse(output))
        return false;
    slider.setEnabled(false);  // the change enabled it
    return true;
}

void ParamEditor::SendAndWait(const Frame& frame, int waitMs)
{
    ctx_.link->SendFrame(frame);
    ctx_.clock.sleepMs(waitMs);
}

void ParamEditor::SendLiveCommand(int param, int waitMs)
{
    // The position is read when sending, after the handler's own updates, so the frame carries the
    // final clamped value.
    const Frame& frame = buildStepFrame(ctx_.state.templates, writeFrameFor(param), controls_.slider(param).position());
    SendAndWait(frame, waitMs);
}

// ---- sliders

void ParamEditor::TopLeftChange(int param)
{
    const ParamInfo& info = Params[param];
    const int n = info.output;
    ParamSlider& slider = controls_.slider(param);
    // The partner is the top-right value on the same axis as this top-left value.
    ParamSlider& partner = controls_.corner(n, info.kind == ParamKind::TopLeftX ? ParamKind::TopRightX : ParamKind::TopRightY);
    ShiftAnchor& anchors = ctx_.state.shiftAnchors[n - 1];
    // A reference into AppState, so an updated anchor persists between calls; ShiftModeClick seeds
    // it when shift mode turns on.
    std::int32_t& anchor = info.kind == ParamKind::TopLeftX ? anchors.x : anchors.y;
    DigitEdit& edit = *controls_.edit(param);
    const bool shifting = controls_.shiftMode(n).isChecked();
    // Called first, because the change that raised this handler has just re-enabled the slider.
    const bool outOfUse = KeepOutOfUse(n, slider);

    if (shifting) {
        // Example: anchor 100, slider moved to 130, delta 30; a partner at 800 goes to 830, but a
        // partner at 1900 with maximum 1919 would reach 1930, so the move is refused.
        const int delta = slider.position() - anchor;
        const int target = partner.position() + delta;
        if (target > partner.maximum() || target < partner.minimum()) {
            // The top-right corner would leave its range: the move is refused and the
            // slider returns to the anchor (its handling runs again, nested).
            slider.setPosition(anchor);
            edit.setTextValue(decimal(anchor));
            return;
        }
        partner.setPosition(target);
        // The anchor follows the slider, so the next delta is measured from this position.
        anchor = slider.position();
        partner.setEnabled(false);  // the change enabled it; shift mode keeps it out of use
    }
    edit.setTextValue(decimal(slider.position()));
    ctx_.diagram->DrawLayoutDiagram();
    // An output out of use still gets its display and diagram updated, but nothing is sent.
    if (!LiveGate() || outOfUse)
        return;
    // In shift mode a shift marker precedes the corner command.
    if (controls_.shiftMode(n).isChecked())
        SendAndWait(ctx_.state.templates.ShiftMarkerLeft, ShortWaitMs);
    if (param == param::corner(1, ParamKind::TopLeftX))
        ctx_.state.ReplyStep = ReplyStepIgnore;  // the replies that follow are of no interest
    SendLiveCommand(param, CornerWaitMs);
}

void ParamEditor::TopRightChange(int param)
{
    const int n = Params[param].output;
    const bool outOfUse = KeepOutOfUse(n, controls_.slider(param));
    controls_.edit(param)->setTextValue(decimal(controls_.slider(param).position()));
    ctx_.diagram->DrawLayoutDiagram();
    if (!LiveGate() || outOfUse)
        return;
    if (controls_.shiftMode(n).isChecked())
        SendAndWait(ctx_.state.templates.ShiftMarkerRight, ShortWaitMs);
    SendLiveCommand(param, CornerWaitMs);
}

void ParamEditor::WarpSliderChange(int param)
{
    // A warp value may be shown by an edit box or by a label, and whichever exists is updated.
    const QString text = decimal(controls_.slider(param).position());
    if (DigitEdit* edit = controls_.edit(param))
        edit->setTextValue(text);
    else
        controls_.label(param)->setText(text);
    if (!LiveGate())
        return;
    SendLiveCommand(param, ShortWaitMs);
}

void ParamEditor::LoopRangeChange()
{
    // The loop range is shown only by a label.
    controls_.label(param::LR)->setText(decimal(controls_.slider(param::LR).position()));
    if (!LiveGate())
        return;
    SendLiveCommand(param::LR, ShortWaitMs);
}

void ParamEditor::LoopTimeSliderChange()
{
    controls_.edit(param::LT)->setTextValue(decimal(controls_.slider(param::LT).position()));
    if (!LiveGate())
        return;
    SendLiveCommand(param::LT, ShortWaitMs);
}

// ---- edit boxes

void ParamEditor::CornerEditChange(int param)
{
    DigitEdit& edit = *controls_.edit(param);
    // The limits come from AppState, which SetCornerMaxima fills from the reported resolution.
    const int limit = isHorizontalCorner(Params[param].kind) ? ctx_.state.OutputMaxX : ctx_.state.OutputMaxY;

    std::optional<int> number = parseDecimal(edit.text());
    // Writing "0" raises textChanged, so this handler runs again nested before the outer call
    // continues.
    if (!number) {
        edit.setTextValue(QStringLiteral("0"));
        number = 0;
    }
    // Compared unsigned: a negative number counts as above the limit.
    if (static_cast<std::uint32_t>(*number) > static_cast<std::uint32_t>(limit))
        edit.setTextValue(decimal(limit));
    // The text is parsed again because it may have been rewritten: with a limit of 1919, typing
    // 2500 leaves "1919" in the box and moves the slider to 1919.
    controls_.slider(param).setPosition(parseDecimal(edit.text()).value_or(0));
}

void ParamEditor::WarpPositionEditChange(int param)
{
    constexpr int Limit = 100;
    DigitEdit& edit = *controls_.edit(param);
    std::optional<int> number = parseDecimal(edit.text());
    if (!number) {
        edit.setTextValue(QStringLiteral("0"));
        number = 0;
    }
    // Example: typing 150 leaves "100" in the box, and the slider moves to 100.
    if (*number > Limit)
        edit.setTextValue(decimal(Limit));
    controls_.slider(param).setPosition(parseDecimal(edit.text()).value_or(0));
}

void ParamEditor::LoopTimeEditChange()
{
    constexpr int Limit = 600;
    DigitEdit& edit = *controls_.edit(param::LT);
    std::optional<int> number = parseDecimal(edit.text());
    if (!number) {
        edit.setTextValue(QStringLiteral("0"));
        number = 0;
    }
    if (*number > Limit) {
        edit.setTextValue(decimal(Limit));
        number = Limit;
    }
    controls_.slider(param::LT).setPosition(*number);  // the number taken, not the text read again
}

// ---- check boxes

void ParamEditor::ShiftModeClick(int n)
{
    const bool on = controls_.shiftMode(n).isChecked();
    // Turning on records both top-left positions as anchors, so later top-left moves shift the
    // top-right corner by their delta from here; turning off only re-enables the top-right
    // controls of an output in use.
    if (on) {
        ctx_.state.shiftAnchors[n - 1].x = controls_.corner(n, ParamKind::TopLeftX).position();
        ctx_.state.shiftAnchors[n - 1].y = controls_.corner(n, ParamKind::TopLeftY).position();
    }
    // The top-right corner follows the top-left one and takes no input of its own;
    // an output a single-output processor does not have takes none either way.
    for (QWidget* control : {static_cast<QWidget*>(&controls_.corner(n, ParamKind::TopRightX)),
                             static_cast<QWidget*>(&controls_.corner(n, ParamKind::TopRightY)),
                             static_cast<QWidget*>(&controls_.cornerEdit(n, ParamKind::TopRightX)),
                             static_cast<QWidget*>(&controls_.cornerEdit(n, ParamKind::TopRightY))})
        control->setEnabled(!on && OutputInUse(n));
}

void ParamEditor::RealTimeModeClick()
{
    const bool on = ctx_.ui.RealTimeMode->isChecked();
    // In real-time mode values change through the sliders (and the loop time box), each
    // change going out at once; the boxes and the sequence buttons are out of use.
    const int outputs = ctx_.state.SingleOutputMode ? 1 : 4;
    // In single-output mode only TV1's corner boxes are touched; those of TV2..TV4 keep the state
    // ApplyDeviceModel gave them.
    for (int n = 1; n <= outputs; ++n)
        for (ParamKind kind : {ParamKind::TopLeftX, ParamKind::TopLeftY, ParamKind::TopRightX, ParamKind::TopRightY})
            controls_.cornerEdit(n, kind).setEnabled(!on);
    // The other edit boxes, such as the loop time box, stay enabled in real-time mode.
    for (QWidget* control : {static_cast<QWidget*>(controls_.edit(param::WPH)), static_cast<QWidget*>(controls_.edit(param::WPV)),
                             static_cast<QWidget*>(ctx_.ui.ResetBtn), static_cast<QWidget*>(ctx_.ui.ReadBtn),
                             static_cast<QWidget*>(ctx_.ui.WriteBtn)})
        control->setEnabled(!on);
}

}  // namespace korvane
