/*
 * Gives the diagram and a remote control one way to read and change the corners. cornerLayout
 * takes a snapshot of the corner values, which outputs are in use and which handles can move.
 * moveCorner and nudgeCorner write into the same ParameterSet the processor holds, and nudgeCorner
 * also groups its moves in the history.
 */
#include "gui/binders/CornerMoves.h"

#include "core/device/Processor.h"
#include "core/params/ParameterHistory.h"

namespace korvane {

namespace {

// The steps of the history that the nudges of one handle join; apart from the
// sliders' and boxes' keys (ParameterBinder), which lie below 2 x ParamCount.
int nudgeKey(CornerHandle handle) { return 2 * ParamCount + handleIndex(handle); }

}  // namespace

bool editingLocked(Processor& processor)
{
    return processor.runner().isBusy() || processor.download().isRunning();
}

CornerLayout cornerLayout(const ParameterSet& parameters)
{
    CornerLayout layout;
    for (int n = 1; n <= 4; ++n) {
        const auto at = [&](ParamKind kind) { return parameters.value(param::corner(n, kind)); };
        layout.corners[n - 1].topLeft = {at(ParamKind::TopLeftX), at(ParamKind::TopLeftY)};
        layout.corners[n - 1].topRight = {at(ParamKind::TopRightX), at(ParamKind::TopRightY)};
        layout.inUse[n - 1] = parameters.outputInUse(n);
    }
    for (int index = 0; index < CornerHandleCount; ++index) {
        const CornerHandle handle = handleAtIndex(index);
        // A handle can move only when the set accepts input on both its X and its Y parameter.
        layout.movable[index] =
            parameters.acceptsInput(handleParamX(handle)) && parameters.acceptsInput(handleParamY(handle));
    }
    // The range of output 1's top-left corner serves as the diagram's range for every corner.
    layout.maxX = parameters.maximum(param::corner(1, ParamKind::TopLeftX));
    layout.maxY = parameters.maximum(param::corner(1, ParamKind::TopLeftY));
    return layout;
}

void moveCorner(Processor& processor, CornerHandle handle, DiagramPoint target)
{
    if (editingLocked(processor))
        return;
    ParameterSet& parameters = processor.parameters();
    parameters.setValue(handleParamX(handle), target.x);
    parameters.setValue(handleParamY(handle), target.y);
}

void nudgeCorner(Processor& processor, ParameterHistory& history, CornerHandle handle, DiagramPoint target)
{
    // The step lasts until this function returns, so the move is recorded under the handle's key
    // and merged with the previous nudge of the same handle.
    ParameterHistory::Step step(history, nudgeKey(handle), ParameterHistory::Merge::WithSameKey);
    moveCorner(processor, handle, target);
}

}  // namespace korvane
