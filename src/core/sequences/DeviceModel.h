#pragma once
// What the model query's answers do to the parameter set. The resolution index sets
// the maximum of every corner value; the model value decides between one output
// (model 105, which keeps the reported resolution) and four (every other model,
// which works at 1920 x 1080 whatever it reported). Either way the shift modes end.

#include "core/params/ParameterSet.h"

#include <QString>

namespace korvane {

// What the window's model and resolution fields show; empty while no processor has
// answered the model query on the open link.
struct DeviceInfo {
    QString modelName;       // "Vela2" or "Vela8"
    QString resolutionText;  // "1920 x 1080"
    int modelValue = -1;     // the number the processor answered; -1 while none did
};

// The answer to the resolution query (an index into ResolutionTable; anything else
// selects 1920 x 1080).
void applyResolutionIndex(ParameterSet& parameters, int replyValue);
// The answer to the model query; also applied with 0 when the serial link closes,
// which restores four outputs at 1920 x 1080.
void applyDeviceModel(ParameterSet& parameters, int modelValue);
// The texts for a model value, the resolution taken from the output limits.
DeviceInfo describeDevice(const ParameterSet& parameters, int modelValue);

}  // namespace korvane
