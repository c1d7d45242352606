/*
 * Decides whether the memory-slot and profile operations may run, judging the link, real-time
 * mode, the live sender and the sequence runner. It then starts Read, Write and Reset through the
 * runner, or sends one profile frame itself. A profile command asked for while live units run is
 * kept in keptProfileAction_. It goes out on the live sender's next unitDone, or when the sender
 * stops being busy. A later request overwrites it, and a closed link drops it.
 */
#include "core/sequences/MemorySlotOperations.h"

namespace korvane {

MemorySlotOperations::MemorySlotOperations(DeviceLink& link, CommandSet& commands, ParameterSet& parameters,
                                           SequenceRunner& runner, LiveCommandSender& live, QObject* parent)
    : QObject(parent), link_(link), commands_(commands), parameters_(parameters), runner_(runner), live_(live)
{
    // A kept profile command goes out between two live units, or once the live
    // commands have stopped for any reason; a closed link drops it.
    connect(&live_, &LiveCommandSender::unitDone, this, &MemorySlotOperations::sendKeptProfileCommand);
    // Going idle includes stops caused by a failed send or a cancel, so a kept command still goes
    // out then if check still allows it.
    connect(&live_, &LiveCommandSender::busyChanged, this, [this](bool busy) {
        if (!busy)
            sendKeptProfileCommand();
    });
    connect(&link_, &DeviceLink::closed, this, [this] { keptProfileAction_.reset(); });
}

MemorySlotOperations::Start MemorySlotOperations::check(Operation operation) const
{
    switch (operation) {
    case Operation::Read:
    case Operation::Write:
        // The link is checked first, so without a link Read and Write answer NoLink even while
        // real-time mode is on.
        if (!link_.isOpen())
            return Start::NoLink;
        if (live_.realTime() || live_.isBusy())
            return Start::Busy;
        return runner_.checkStart();
    case Operation::Reset:
        // Real-time mode puts Reset out of use with or without a link.
        if (live_.realTime() || live_.isBusy())
            return Start::Busy;
        // Without a link, the runner's answer is passed on; canStart and reset treat NoLink as
        // acting for Reset.
        return runner_.checkStart();
    case Operation::LoadProfile:
    case Operation::SaveProfile:
        if (!link_.isOpen())
            return Start::NoLink;
        // Real-time mode and live units are not checked here: sendProfileCommand keeps the command
        // instead of refusing it.
        return runner_.isBusy() ? Start::Busy : Start::Started;
    }
    // Reached only for a value outside the enumeration.
    return Start::Busy;
}

bool MemorySlotOperations::canStart(Operation operation) const
{
    const Start start = check(operation);
    return start == Start::Started || (operation == Operation::Reset && start == Start::NoLink);
}

MemorySlotOperations::Start MemorySlotOperations::read()
{
    const Start start = check(Operation::Read);
    return start == Start::Started ? runner_.readBack() : start;
}

MemorySlotOperations::Start MemorySlotOperations::write()
{
    const Start start = check(Operation::Write);
    return start == Start::Started ? runner_.write(WriteProgressSpan) : start;
}

MemorySlotOperations::Start MemorySlotOperations::reset()
{
    const Start start = check(Operation::Reset);
    if (start == Start::Busy)
        return start;  // no value changes: the processor would not get them
    parameters_.resetToDefaults();
    // Every answer other than Busy resets the values; only Started also runs the write sequence.
    return start == Start::Started ? runner_.write(ResetProgressSpan) : start;  // without a link only the values change
}

MemorySlotOperations::Start MemorySlotOperations::sendProfileCommand(char action)
{
    const Start start = check(action == 'L' ? Operation::LoadProfile : Operation::SaveProfile);
    if (start != Start::Started)
        return start;
    // A kept command also answers Started, although it has not been sent yet.
    if (live_.isBusy())
        keptProfileAction_ = action;
    else
        sendProfileFrame(action);
    return Start::Started;
}

void MemorySlotOperations::sendKeptProfileCommand()
{
    if (!keptProfileAction_)
        return;
    const char action = *keptProfileAction_;
    // The command is cleared before it is sent, so a signal that arrives during the send cannot
    // send it a second time. check runs again because the link or the runner may have changed
    // since the command was kept.
    keptProfileAction_.reset();
    if (check(action == 'L' ? Operation::LoadProfile : Operation::SaveProfile) == Start::Started)
        sendProfileFrame(action);
}

void MemorySlotOperations::sendProfileFrame(char action)
{
    // Pending input is dropped before the frame goes out, and the runner then ignores the replies
    // that follow.
    link_.discardInput();
    runner_.ignoreReplies();  // the processor's answer is of no interest
    const DeviceLink::SendResult result = link_.sendFrame(commands_.profileCommand(action));
    // A failed send is only reported; the command is not kept for another try.
    if (!result.ok)
        emit failed(result.error);
}

}  // namespace korvane
