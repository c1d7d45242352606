/*
 * Holds every parameter's value and maximum and runs each change through one path: setValue clamps
 * and stores, then valueStored applies the shift-mode drag and emits valueChanged. setValues,
 * resetToDefaults and setCornerMaxima all use that path, so every source of change gets the same
 * shift rules and signals.
 */
#include "core/params/ParameterSet.h"

#include <algorithm>

namespace korvane {

ParameterSet::ParameterSet(QObject* parent) : QObject(parent)
{
    for (int p = 0; p < ParamCount; ++p) {
        values_[p] = Params[p].start;
        maxima_[p] = Params[p].maximum;
    }
}

int ParameterSet::outputLimit(int param) const
{
    return isHorizontalCorner(Params[param].kind) ? outputMaxX_ : outputMaxY_;
}

bool ParameterSet::acceptsInput(int param) const
{
    const ParamInfo& info = Params[param];
    if (!isCorner(info.kind))
        return true;
    return outputInUse(info.output) && (isTopLeft(info.kind) || !shiftMode(info.output));
}

void ParameterSet::setValue(int param, int value)
{
    const int clamped = std::clamp(value, minimum(param), maximum(param));
    if (clamped == values_[param])
        return;
    values_[param] = clamped;
    valueStored(param);
}

void ParameterSet::setValues(const ParameterValues& values)
{
    // In shift mode each top-left value comes before its top-right partner, so a drag is
    // overwritten by the partner's own value.
    for (int p = 0; p < ParamCount; ++p)
        setValue(p, values[p]);
}

void ParameterSet::resetToDefaults()
{
    for (int n = 1; n <= 4; ++n) {
        setValue(param::corner(n, ParamKind::TopLeftX), 0);
        setValue(param::corner(n, ParamKind::TopLeftY), 0);
        setValue(param::corner(n, ParamKind::TopRightY), 0);
        setValue(param::corner(n, ParamKind::TopRightX), outputMaxX_);
    }
    for (int p : {param::WRH, param::WRV, param::WPH, param::WPV, param::LT, param::LR})
        setValue(p, Params[p].start);
}

void ParameterSet::valueStored(int param)
{
    const ParamInfo& info = Params[param];
    if (isTopLeft(info.kind) && shiftMode(info.output)) {
        const bool x = info.kind == ParamKind::TopLeftX;
        const int partner = param::corner(info.output, x ? ParamKind::TopRightX : ParamKind::TopRightY);
        int& anchor = anchors_[info.output - 1][x ? 0 : 1];
        // The partner moves by however far the top-left value has moved from its anchor: with
        // anchor 100, TLX1 set to 130 and TRX1 at 1800, the target is 1830.
        const int target = values_[partner] + (values_[param] - anchor);
        if (target < minimum(partner) || target > maximum(partner)) {
            // Refused: the top-left value goes back to its anchor, and that return is
            // handled like any other change (it moves nothing else, since its delta is 0).
            const int back = std::clamp(anchor, minimum(param), maximum(param));
            if (back != values_[param]) {
                values_[param] = back;
                valueStored(param);
            } else {
                emit valueChanged(param, back);
            }
            return;
        }
        if (target != values_[partner]) {
            values_[partner] = target;
            emit valueChanged(partner, target);
        }
        // Each accepted move becomes the new anchor, so the next move is measured from here.
        anchor = values_[param];
    }
    emit valueChanged(param, values_[param]);
}

void ParameterSet::setCornerMaxima(int width, int height)
{
    for (int p = 0; p < CornerParamCount; ++p) {
        const int maximum = isHorizontalCorner(Params[p].kind) ? width : height;
        // The value is lowered first, rangeChanged follows, and only then does valueStored report
        // the value. Listeners therefore see the new range before the clamped value: width 1280
        // with TRX1 at 1920 gives rangeChanged(2, 0, 1280), then valueChanged(2, 1280).
        const bool pulledDown = values_[p] > maximum;
        if (pulledDown)
            values_[p] = maximum;  // also for outputs out of use: no value lies above its maximum
        if (maximum != maxima_[p]) {
            maxima_[p] = maximum;
            emit rangeChanged(p, minimum(p), maximum);
        }
        if (pulledDown)
            valueStored(p);
    }
    // After the loop, output 1's corner maxima equal width and height.
    outputMaxX_ = maxima_[param::corner(1, ParamKind::TopLeftX)];
    outputMaxY_ = maxima_[param::corner(1, ParamKind::TopLeftY)];
}

void ParameterSet::setSingleOutputMode(bool on)
{
    if (on == singleOutputMode_)
        return;
    singleOutputMode_ = on;
    emit singleOutputModeChanged(on);
}

void ParameterSet::setShiftMode(int output, bool on)
{
    if (on == shiftMode(output) || (on && !outputInUse(output)))
        return;
    shiftModes_[output - 1] = on;
    if (on) {
        // Anchors are taken only here and after accepted moves, so switching on again retakes
        // them.
        anchors_[output - 1][0] = values_[param::corner(output, ParamKind::TopLeftX)];
        anchors_[output - 1][1] = values_[param::corner(output, ParamKind::TopLeftY)];
    }
    emit shiftModeChanged(output, on);
}

}  // namespace korvane
