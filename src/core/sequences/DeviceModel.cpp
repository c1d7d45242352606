/*
 * Turns the model query's two answers into corner limits, the output mode and the shift modes of
 * the parameter set, and builds the texts the window shows for a model.
 */
#include "core/sequences/DeviceModel.h"

#include "core/sequences/ReplyTables.h"

namespace korvane {

void applyResolutionIndex(ParameterSet& parameters, int replyValue)
{
    // resolutionIndex maps replies outside 0..9 to the default, so the table lookup stays inside
    // the table.
    const Resolution& resolution = ResolutionTable[resolutionIndex(replyValue)];
    parameters.setCornerMaxima(resolution.width, resolution.height);
}

void applyDeviceModel(ParameterSet& parameters, int modelValue)
{
    const bool single = modelValue == SingleOutputModel;
    parameters.setSingleOutputMode(single);
    for (int n = 1; n <= 4; ++n)
        parameters.setShiftMode(n, false);
    // Multi-output models ignore the reported resolution and go back to the default one.
    if (!single)
        applyResolutionIndex(parameters, DefaultResolutionIndex);
}

DeviceInfo describeDevice(const ParameterSet& parameters, int modelValue)
{
    // The resolution text comes from the current output limits, not from any reply.
    return {QString::fromStdString(modelName(modelValue)),
            QString::fromStdString(resolutionText(parameters.outputMaxX(), parameters.outputMaxY())), modelValue};
}

}  // namespace korvane
