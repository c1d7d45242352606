#pragma once
// The alignment values on the design page: each slider and the edit box or label
// that shows its value, the four shift-mode boxes and the "Real Time" box, bound to
// the processor's parameter set.
//
// A slider the user moves and a number typed into a box (read by the edit-box
// rules of TypedText) set the value; every change of a value, whoever made it, is
// shown by its slider and its box. A control takes input only while the parameter
// set says the value does (its output in use, a top-right value not following its
// top-left one in shift mode); the edit boxes of the corners and warp positions
// take none in real-time mode.
//
// Each action of the user is one step of the history of changes: a slider held
// with the mouse from press to release, a key press on a slider (a held key's
// repeats join it), the digits typed into one box until it is left. Up, Down,
// Page Up and Page Down in an edit box move its slider. Every control tells in its
// tooltip what it moves and its range, which follows the output resolution.

#include "gui/ParameterControls.h"
#include "gui/binders/BindingContext.h"

#include <QObject>

namespace korvane {

class ParameterBinder : public QObject {
    Q_OBJECT
public:
    explicit ParameterBinder(BindingContext& context, QWidget& window);

private:
    void sliderMoved(int param, int position);
    void textTyped(int param, const QString& text);
    void show(int param, int value);
    void showRange(int param, int minimum, int maximum);
    void shiftModeClicked(int output, bool on);
    void showShiftMode(int output, bool on);
    void showRealTime(bool on);
    void liveCommandFailed(const QString& message);
    void updateEnabled();
    void showToolTip(int param);
    void showToolTips();

    BindingContext& context_;
    ParameterControls controls_;
    // Set while a control is made to show the parameter set, so that the change it
    // raises is not taken as input.
    bool showing_ = false;
    bool failureShowing_ = false;
};

}  // namespace korvane
