#pragma once
// The 22 alignment values of one processor, with their ranges, the output limits,
// single-output mode and the four shift modes. Whoever changes a value (a control,
// a read-back, Reset, a settings file, a lowered maximum) does it here, and whoever
// shows or sends a value listens to valueChanged.
//
// A value behaves like a bounded slider: a new value is clamped into its range, and
// a value equal to the one held changes nothing and raises nothing. In shift mode a
// top-left value drags its output's top-right value along by the same amount; a
// move that would take the top-right value out of its range is refused and the
// top-left value returns to its anchor.

#include "core/params/ParameterTable.h"

#include <QObject>

#include <array>

namespace korvane {

using ParameterValues = std::array<int, ParamCount>;

class ParameterSet : public QObject {
    Q_OBJECT
public:
    explicit ParameterSet(QObject* parent = nullptr);

    int value(int param) const { return values_[param]; }
    ParameterValues values() const { return values_; }
    int minimum(int param) const { return Params[param].minimum; }
    int maximum(int param) const { return maxima_[param]; }

    // The output resolution the corner values are limited to.
    int outputMaxX() const { return outputMaxX_; }
    int outputMaxY() const { return outputMaxY_; }
    // The limit a corner value is held to: outputMaxX for X values, outputMaxY for Y.
    int outputLimit(int param) const;

    // Clamps the value into the parameter's range and takes it when it differs from
    // the value held. Values of outputs out of use are taken too and held as set (a
    // file, Reset or undo puts them there); they take no input of the user's
    // (acceptsInput), and nothing sends them.
    void setValue(int param, int value);
    // Every value in the canonical order, each as setValue takes it.
    void setValues(const ParameterValues& values);
    // Every value back to its default, in the order Reset has always used: per output
    // top-left X, top-left Y, top-right Y, then top-right X at outputMaxX; then the warp
    // ratios, warp positions, loop time and loop range.
    void resetToDefaults();

    // Sets the maximum of every corner value (horizontal ones to width, vertical ones to
    // height) in the canonical order, pulling values above it down, then takes the
    // result as the output limits.
    void setCornerMaxima(int width, int height);

    bool singleOutputMode() const { return singleOutputMode_; }
    void setSingleOutputMode(bool on);

    bool shiftMode(int output) const { return shiftModes_[output - 1]; }
    // Switching shift mode on takes the output's top-left X and Y as its anchor; an
    // output that single-output mode leaves out cannot be switched on.
    void setShiftMode(int output, bool on);
    int anchorX(int output) const { return anchors_[output - 1][0]; }
    int anchorY(int output) const { return anchors_[output - 1][1]; }

    // Whether an output's values are in use: TV1 always, TV2..TV4 unless single-output
    // mode holds. Values out of use are held but neither read, written nor sent.
    bool outputInUse(int output) const { return output <= 1 || !singleOutputMode_; }
    // Whether a parameter takes input of its own: not while its output is out of use,
    // and not for a top-right value whose output is in shift mode (it follows the
    // top-left value).
    bool acceptsInput(int param) const;

signals:
    // A value changed. In a shift move the top-right value is reported before the
    // top-left value that moved it. A refused shift move reports the top-left value
    // at its anchor, so that views put back what the user moved.
    void valueChanged(int param, int value);
    void rangeChanged(int param, int minimum, int maximum);
    void shiftModeChanged(int output, bool on);
    void singleOutputModeChanged(bool on);

private:
    // Runs the consequences of a value that has just been stored.
    void valueStored(int param);

    ParameterValues values_{};
    std::array<int, ParamCount> maxima_{};
    int outputMaxX_ = DefaultOutputMaxX;
    int outputMaxY_ = DefaultOutputMaxY;
    bool singleOutputMode_ = false;
    std::array<bool, 4> shiftModes_{};
    std::array<std::array<int, 2>, 4> anchors_{};  // top-left X and Y per output
};

}  // namespace korvane
