#pragma once
// Change handling of the parameter sliders and edit boxes, shift mode and
// real-time mode with its live commands.
//
// Every slider and edit box is connected from the parameter table; the handlers
// nest inside the assignments that raise them, and a chain between a box and its
// slider ends because assigning the value already held raises nothing.

#include "core/base/Frame.h"
#include "params/ParamControls.h"

#include <QObject>

namespace korvane {

struct AppContext;

class ParamEditor : public QObject {
    Q_OBJECT
public:
    explicit ParamEditor(AppContext& ctx);

    // Click handling of the "Real Time" check box; runs whenever its state changes.
    void RealTimeModeClick();
    // Whether a changed value goes out at once: a link is open, real-time mode is on
    // and no read-back or write sequence is running.
    bool LiveGate() const;

private:
    void TopLeftChange(int param);
    void TopRightChange(int param);
    void WarpSliderChange(int param);
    void LoopRangeChange();
    void LoopTimeSliderChange();
    void CornerEditChange(int param);
    void WarpPositionEditChange(int param);
    void LoopTimeEditChange();
    void ShiftModeClick(int output);

    // Whether output 1..4 is in use: a single-output processor has TV1 only.
    bool OutputInUse(int output) const;
    // For an output out of use: disables its slider again, which a change of its
    // position has just enabled, and says so; nothing is sent for such an output.
    bool KeepOutOfUse(int output, ParamSlider& slider);
    // Sends the live command of a parameter, from its slider's position.
    void SendLiveCommand(int param, int waitMs);
    void SendAndWait(const Frame& frame, int waitMs);

    AppContext& ctx_;
    ParamControls controls_;
};

}  // namespace korvane
