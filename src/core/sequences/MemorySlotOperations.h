#pragma once
// The processor's ten memory slots and five profiles: which slot every corner and
// warp frame addresses, which profile the profile commands name, and the operations
// on them: Read (read-back), Write (write sequence), Reset (defaults, then the write
// sequence) and profile Load and Save (one frame each, whose answer is ignored).
//
// check() says what an operation would answer now, and every operation asks it
// first, so an operation found startable does start:
//  - Read and Write need an open link, real-time mode off, no live command going
//    out, and a sequence runner ready to start (SequenceRunner::checkStart()).
//  - Reset needs the same, except that without a link it still acts: it then only
//    puts the values back to their defaults (and answers NoLink). Refused, it
//    changes no value.
//  - The profile commands need an open link and no read-back or write under way.
//    While a live command's waits run, the command is kept and sent as soon as the
//    unit's last wait ends, before the next live command; one is kept at most, and a
//    later click replaces it (the latest one wins).

#include "core/link/DeviceLink.h"
#include "core/params/ParameterSet.h"
#include "core/sequences/CommandSet.h"
#include "core/sequences/LiveCommandSender.h"
#include "core/sequences/SequenceRunner.h"

#include <QObject>

#include <optional>

namespace korvane {

class MemorySlotOperations : public QObject {
    Q_OBJECT
public:
    using Start = SequenceRunner::Start;
    enum class Operation { Read, Write, Reset, LoadProfile, SaveProfile };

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

    // What the operation would answer now; nothing happens.
    Start check(Operation operation) const;
    // Whether the operation would act now: it would start (or, a profile command,
    // be kept for the end of a live command's wait), or Reset would change the values
    // without a link.
    bool canStart(Operation operation) const;

signals:
    // A profile command could not be sent (a serial write error).
    void failed(const QString& message);

private:
    Start sendProfileCommand(char action);
    void sendProfileFrame(char action);
    void sendKeptProfileCommand();

    DeviceLink& link_;
    CommandSet& commands_;
    ParameterSet& parameters_;
    SequenceRunner& runner_;
    LiveCommandSender& live_;
    // A profile command ('L' or 'X') clicked while a live command's waits ran.
    std::optional<char> keptProfileAction_;
};

}  // namespace korvane
