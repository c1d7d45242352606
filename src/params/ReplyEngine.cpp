#include "params/ReplyEngine.h"

#include "app/AppContext.h"
#include "app/AppState.h"
#include "app/TForm1.h"
#include "app/Clock.h"
#include "link/LinkController.h"
#include "ui_TForm1.h"

#include <QProgressBar>
#include <QTimer>
#include <algorithm>

namespace korvane {

static_assert(IdleStep == ReplyStepIdle);

void setBarPosition(QProgressBar& bar, int position)
{
    // A visible QProgressBar repaints itself at once whenever its text changes. The
    // bar moves on every reply, before the next frame goes out, so that paint would
    // delay each frame; with updates held off for the change the bar is redrawn from
    // the event loop instead, while the reader pauses before its next receive.
    const bool updates = bar.updatesEnabled();
    bar.setUpdatesEnabled(false);
    bar.setValue(std::clamp(position, bar.minimum(), bar.maximum()));
    bar.setUpdatesEnabled(updates);
}

void setBarMinimum(QProgressBar& bar, int minimum)
{
    const int position = bar.value();
    bar.setMinimum(minimum);
    setBarPosition(bar, position);
}

void setBarMaximum(QProgressBar& bar, int maximum)
{
    const int position = bar.value();
    bar.setMaximum(maximum);
    setBarPosition(bar, position);
}

ReplyEngine::ReplyEngine(AppContext& ctx) : ctx_(ctx), controls_(ctx.form) {}

void ReplyEngine::HandleReply()
{
    AppState& state = ctx_.state;
    const std::int32_t step = state.ReplyStep;
    const int value = decodeReplyValue(state.ReplyBuffer.data(), step);
    setBarPosition(*ctx_.ui.ProgressBar1, step);

    const StepRow* row = findStepRow(step);
    if (!row)
        return;  // idle, ignoring, or a step no sequence uses

    switch (row->action) {
    case ReplyAction::Store:
        // The slider clamps the value; its change handling updates box and diagram.
        controls_.slider(row->param).setPosition(value);
        break;
    case ReplyAction::Resolution:
        SetCornerMaxima(ResolutionTable[resolutionIndex(value)]);
        break;
    case ReplyAction::Model:
        ApplyDeviceModel(value);
        ctx_.ui.StModel->setText(QString::fromStdString(modelName(value)));
        ctx_.ui.StRes->setText(QString::fromStdString(resolutionText(state.OutputMaxX, state.OutputMaxY)));
        break;
    case ReplyAction::None:
        break;
    }

    const bool single = state.SingleOutputMode && row->singleNextStep >= 0;
    const FramePlan& next = single ? row->singleNext : row->next;
    const std::int32_t nextStep = single ? row->singleNextStep : row->nextStep;
    if (next.kind != FrameKind::None) {
        // A write carries its slider's position as it is now, not as it was at the start.
        const int position = next.param >= 0 ? controls_.slider(next.param).position() : 0;
        const Frame& frame = buildStepFrame(state.templates, next, position);
        state.ReplyStep = nextStep;
        ctx_.link->SendFramePaced(frame);
    } else if (row->endsSequence) {
        EndOfSequence();
    } else {
        state.ReplyStep = nextStep;
    }
}

void ReplyEngine::EndOfSequence()
{
    ctx_.clock.sleepMs(EndOfSequenceWaitMs);
    ctx_.ui.StatusPanel->hide();
    ctx_.Timer1.stop();
    ctx_.state.ReplyStep = IdleStep;
}

void ReplyEngine::StartReadBack()
{
    AppState& state = ctx_.state;
    if (!state.LinkOpen)
        return;
    ctx_.link->PurgeSerialIfSelected();
    state.ReplyStep = ReadBackFirstStep;

    // Minimum first: the bar may still hold a write's range 100..128.
    QProgressBar& bar = *ctx_.ui.ProgressBar1;
    setBarMinimum(bar, 0);
    setBarPosition(bar, 0);
    setBarMaximum(bar, ReadBackProgressSpan);

    ctx_.ui.StatusPanel->show();
    ctx_.Timer1.start();

    Frame& frame = state.templates.CornerTemplate;  // byte 4 keeps the slot letter
    frame[framepos::Command] = 'X';
    frame[framepos::CornerOutputLetter] = static_cast<std::uint8_t>(outputLetter(1));
    putReadRequest(frame);
    ctx_.link->SendFrame(frame);
}

void ReplyEngine::StartWriteSequence(int progressSpan)
{
    AppState& state = ctx_.state;
    if (!state.LinkOpen)
        return;
    ctx_.link->PurgeSerialIfSelected();
    state.ReplyStep = WriteFirstStep;
    ctx_.ui.StatusPanel->show();
    ctx_.Timer1.start();
    ctx_.link->SendFrame(state.templates.ShiftMarkerRight);  // "S00MMB+001" opens the write

    // Maximum before minimum: the bar may still hold a read-back's range 0..19.
    QProgressBar& bar = *ctx_.ui.ProgressBar1;
    setBarPosition(bar, WriteFirstStep);
    setBarMaximum(bar, WriteFirstStep + progressSpan);
    setBarMinimum(bar, WriteFirstStep);
}

void ReplyEngine::StartModelQuery()
{
    ctx_.link->SendFrame(ctx_.state.templates.ResolutionQuery);
    ctx_.state.ReplyStep = ModelQueryFirstStep;
}

void ReplyEngine::SetCornerMaxima(const Resolution& resolution)
{
    // In the canonical order TLX1, TLY1, TRX1, TRY1, then TV2..TV4; a slider whose
    // position lies above its new maximum moves down and runs its change handling.
    for (int p = 0; p < CornerParamCount; ++p)
        controls_.slider(p).setMaximumValue(isHorizontalCorner(Params[p].kind) ? resolution.width : resolution.height);
    ctx_.state.OutputMaxX = controls_.corner(1, ParamKind::TopLeftX).maximum();
    ctx_.state.OutputMaxY = controls_.corner(1, ParamKind::TopLeftY).maximum();
}

void ReplyEngine::ApplyDeviceModel(int modelValue)
{
    const bool enabled = modelValue != SingleOutputModel;
    constexpr ParamKind corners[] = {ParamKind::TopLeftX, ParamKind::TopLeftY, ParamKind::TopRightX, ParamKind::TopRightY};
    for (int n = 2; n <= 4; ++n) {
        for (ParamKind kind : corners)
            controls_.cornerEdit(n, kind).setEnabled(enabled);
        for (ParamKind kind : corners)
            controls_.corner(n, kind).setEnabled(enabled);
        controls_.shiftMode(n).setEnabled(enabled);
    }
    ctx_.state.SingleOutputMode = !enabled;

    // Unchecking a shift-mode box runs its click handling, which frees that output's
    // top-right corner again.
    for (int n = 1; n <= 4; ++n)
        setCheckedRaising(&controls_.shiftMode(n), false);
    controls_.cornerEdit(1, ParamKind::TopRightX).setEnabled(true);
    controls_.cornerEdit(1, ParamKind::TopRightY).setEnabled(true);
    controls_.corner(1, ParamKind::TopRightX).setEnabled(true);
    controls_.corner(1, ParamKind::TopRightY).setEnabled(true);

    // A single-output processor keeps the resolution it reported; every other model
    // works at 1920 x 1080.
    if (enabled)
        SetCornerMaxima(ResolutionTable[DefaultResolutionIndex]);
}

}  // namespace korvane
