#pragma once
// The processor's ten memory slots and five profiles: which slot every corner and
// warp frame addresses, which profile the profile commands name, and the operations
// on them: Read (read-back), Write (write sequence), Reset (defaults, then the write
// sequence) and profile Load and Save (one frame each, whose answer is ignored).
//
// Read, Write, Reset and the profile commands are refused while another operation
// runs (a read-back or write, a pause between its frames, live commands going out)
// and while real-time mode is on; Read, Write and the profile commands also need an
// open link, while Reset without a link still resets the values.

#include "core/link/DeviceLink.h"
#include "core/params/ParameterSet.h"
#include "core/sequences/CommandSet.h"
#include "core/sequences/LiveCommandSender.h"
#include "core/sequences/SequenceRunner.h"

#include <QObject>

namespace korvane {

class MemorySlotOperations : public QObject {
    Q_OBJECT
public:
    using Start = SequenceRunner::Start;

    MemorySlotOperations(DeviceLink& link, CommandSet& commands, ParameterSet& parameters, SequenceRunner& runner,
                         LiveCommandSender& live, QObject* parent = nullptr);

    // Slot 1..10 and profile 1..5; selecting sends nothing.
    void selectSlot(int slot) { commands_.selectSlot(slot); }
    int slot() const { return commands_.slot(); }
    void selectProfile(int profile) { commands_.selectProfile(profile); }
    int profile() const { return commands_.profile(); }

    Start read();
    Start write();
    Start reset();
    Start loadProfile() { return sendProfileCommand('L'); }
    Start saveProfile() { return sendProfileCommand('X'); }

    // Whether Read, Write and Reset would be taken now (a link aside).
    bool canStart() const;

signals:
    // A profile command could not be sent (a serial write error).
    void failed(const QString& message);

private:
    Start sendProfileCommand(char action);

    DeviceLink& link_;
    CommandSet& commands_;
    ParameterSet& parameters_;
    SequenceRunner& runner_;
    LiveCommandSender& live_;
};

}  // namespace korvane
