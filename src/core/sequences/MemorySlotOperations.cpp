#include "core/sequences/MemorySlotOperations.h"

namespace korvane {

MemorySlotOperations::MemorySlotOperations(DeviceLink& link, CommandSet& commands, ParameterSet& parameters,
                                           SequenceRunner& runner, LiveCommandSender& live, QObject* parent)
    : QObject(parent), link_(link), commands_(commands), parameters_(parameters), runner_(runner), live_(live)
{
}

bool MemorySlotOperations::canStart() const
{
    return !runner_.isBusy() && !live_.isBusy() && !live_.realTime();
}

MemorySlotOperations::Start MemorySlotOperations::read()
{
    if (!link_.isOpen())
        return Start::NoLink;
    return canStart() ? runner_.readBack() : Start::Busy;
}

MemorySlotOperations::Start MemorySlotOperations::write()
{
    if (!link_.isOpen())
        return Start::NoLink;
    return canStart() ? runner_.write(WriteProgressSpan) : Start::Busy;
}

MemorySlotOperations::Start MemorySlotOperations::reset()
{
    if (!canStart())
        return Start::Busy;
    parameters_.resetToDefaults();
    return runner_.write(ResetProgressSpan);  // without a link only the values change
}

MemorySlotOperations::Start MemorySlotOperations::sendProfileCommand(char action)
{
    if (!link_.isOpen())
        return Start::NoLink;
    if (runner_.isBusy() || live_.isBusy())
        return Start::Busy;
    link_.discardInput();
    runner_.ignoreReplies();  // the processor's answer is of no interest
    const DeviceLink::SendResult result = link_.sendFrame(commands_.profileCommand(action));
    if (!result.ok)
        emit failed(result.error);
    return Start::Started;
}

}  // namespace korvane
