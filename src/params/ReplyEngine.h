#pragma once
// The reply engine: read-back and write sequences and the model query, one reply
// at a time, driven by ReplyStep and the step tables of core/sequences/ReplyTables.h.

#include "core/sequences/ReplyTables.h"
#include "params/ParamControls.h"

#include <QObject>

class QProgressBar;

namespace korvane {

struct AppContext;

class ReplyEngine : public QObject {
    Q_OBJECT
public:
    explicit ReplyEngine(AppContext& ctx);

    // Runs for every reply placed in ReplyBuffer.
    void HandleReply();
    // Read button: fetches the selected slot's values into the sliders.
    void StartReadBack();
    // Write (progressSpan 28) and Reset (27): sends the sliders' values to the slot.
    void StartWriteSequence(int progressSpan);
    // Right after a link opens: asks for the output resolution, then the model.
    void StartModelQuery();
    // Enables one or four outputs for model value m and sets the corner maxima;
    // also called with 0 when the serial link closes.
    void ApplyDeviceModel(int modelValue);

private:
    void SetCornerMaxima(const Resolution& resolution);
    void EndOfSequence();

    AppContext& ctx_;
    ParamControls controls_;
};

// The progress bar keeps its position inside its range whatever changes, the way the
// sequences rely on: a position outside the range is clamped into it, and a range
// change clamps the position it held (QProgressBar would ignore or reset it instead).
void setBarPosition(QProgressBar& bar, int position);
void setBarMinimum(QProgressBar& bar, int minimum);
void setBarMaximum(QProgressBar& bar, int maximum);

}  // namespace korvane
