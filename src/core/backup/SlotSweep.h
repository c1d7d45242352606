#pragma once
// One pass over a processor's ten memory slots, made of the read-backs and writes
// the tool already does (nothing else goes to the processor). Each kind of pass is
// a table of steps run for slot 1, then slot 2, ... slot 10:
//
//   Backup:  select the slot, read it back, keep its values
//   Restore: select the slot, put the backup's values in, write, read back, and
//            verify that the slot holds what was written (values of outputs a
//            single-output processor does not use are neither written nor read)
//   Compare: select the slot, read it back, set the values in use against the backup
//
// Progress is told as slots done; the pass ends once, with finished(), whose result
// names every slot done (read; written and verified; compared) and why the others
// are not. It ends early on a missing answer, a failed send, the link closing, a
// verify mismatch or cancel(). An early end stops the sequence under way outright,
// so no late answer carries it on into another slot.
//
// Whatever way it ends, the slot selected before the pass is selected again. After
// a backup or compare that read that slot, the parameter set holds its values, as
// a read-back of it would have left them; after a restore the caller reads it back.
//
// The caller checks the processor's model before a restore (sameDevice in Backup.h);
// the pass itself trusts the values it is given.
//
// Threading: the processor's thread. finished() is always emitted from the event
// loop, never from within start() or cancel().

#include "core/backup/Backup.h"
#include "core/device/Processor.h"

#include <QObject>

#include <vector>

namespace korvane {

class SlotSweep : public QObject {
    Q_OBJECT
public:
    enum class Kind { Backup, Restore, Compare };
    enum class Ending {
        Completed,       // every slot done (a compare may still have found differences)
        Refused,         // a read-back or write could not start: another operation runs
        NoAnswer,        // the processor did not answer within its time-out
        SendFailed,      // a frame could not be sent
        LinkLost,        // the link closed
        VerifyMismatch,  // restore: a slot read back holds other values than were written
        Cancelled,
    };
    Q_ENUM(Ending)

    // One value that differs: compare, the processor against the backup; restore's
    // verify, what was read back against what was written.
    struct Difference {
        int slot = 0;
        int param = 0;
        int processor = 0;
        int expected = 0;
    };

    struct Result {
        Kind kind = Kind::Backup;
        Ending ending = Ending::Completed;
        int stoppedAt = 0;  // the slot the pass stopped in; 0 when completed
        QString why;        // why it stopped early, in words; empty when completed
        std::array<bool, BackupSlotCount> done{};
        SlotValues values{};  // what each slot done was read as
        std::vector<Difference> differences;

        bool completed() const { return ending == Ending::Completed; }
        int slotsDone() const;
        // "1-5", "1, 3, 6-10" or "none": the slots done, or those not done.
        QString doneText() const;
        QString notDoneText() const;
        // The whole outcome in one line: "all 10 slots written and verified", "slots
        // 1-5 written and verified; slots 6-10 not: no answer within 2 s while
        // writing slot 6", "slot 3: TLX1 120 (backup 101), LT 5 (backup 0)"...
        QString text() const;
    };

    // reference: the backup's values (restore, compare); unused for a backup. The
    // processor must outlive the pass.
    SlotSweep(Processor& processor, Kind kind, const SlotValues& reference = {}, QObject* parent = nullptr);
    ~SlotSweep() override;

    // Starts the pass: NoLink, or Busy while another operation runs (nothing
    // happens then), or Started.
    Processor::Start start();
    // Ends a running pass at once, as Cancelled.
    void cancel();
    bool isRunning() const { return running_; }
    Kind kind() const { return kind_; }

signals:
    // slot (1..10) starts; slotsDone slots are done before it.
    void slotStarted(int slot, int slotsDone);
    void finished(const korvane::SlotSweep::Result& result);

private:
    enum class Step { Write, Read };

    const std::vector<Step>& steps() const;
    void runStep();
    void sequenceFinished(SequenceRunner::Sequence sequence);
    void slotFinished();
    // What a slot's values differ in from expected, among the values in use.
    std::vector<Difference> differencesIn(const ParameterValues& expected) const;
    QString stepWords() const;
    void end(Ending ending, const QString& why = {});

    Processor& processor_;
    const Kind kind_;
    const SlotValues reference_;
    bool running_ = false;
    int slot_ = 0;
    std::size_t step_ = 0;
    int originalSlot_ = 1;
    ParameterValues written_{};
    Result result_;
};

// A backup of what a completed backup pass read from processor: the manifest names
// toolVersion, the time now, the processor's link and its model as the query found it.
Backup backupFrom(const Processor& processor, const SlotSweep::Result& result, const QString& toolVersion);

}  // namespace korvane
