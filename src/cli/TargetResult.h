#pragma once
// What one target's run came to, and where it stands while it runs: what the
// reporters show on a terminal and print as JSON.

#include "core/backup/SlotSweep.h"
#include "core/firmware/DownloadEngine.h"
#include "core/sequences/DeviceModel.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace korvane::cli {

enum class Failure {
    None,
    InputRefused,     // the settings file or image is missing or not fit; no link was opened
    UsbModeTaken,     // a window holds USB mode
    LinkFailed,       // the link did not open (refused, no answer, no such port or device)
    NoAnswer,         // the processor did not answer within its time-out
    LinkLost,         // the device went away, or the processor closed the connection, while the command ran
    SendFailed,       // a frame could not be sent (serial write error)
    Busy,             // the processor's link was busy with another operation
    NoDownloadLink,   // flash over the serial link, which carries no downloads
    ChecksumMismatch, // the processor reported another checksum than the image's
    BoardNotFound,    // the large-image download found no board
    VerifyMismatch,   // the slot read back holds other values than were written
    OutputFailed,     // the values read could not be written to their file, or a backup to its folder
    ModelMismatch,    // restore: the backup was made from another model or resolution (no --force)
    Differs,          // compare: the processor holds other values than the backup
    Interrupted,      // the run was interrupted (Ctrl+C)
};

// A short fixed word for a failure, for scripts: "no-answer", "checksum-mismatch"...
QString failureCode(Failure failure);

// Where a target's run stands.
enum class Phase {
    Waiting,
    Connecting,
    Querying,
    Reading,
    Writing,
    Verifying,
    Profile,
    Flashing,
    BackingUp,
    Restoring,
    Comparing,
    Done,
    Failed
};
QString phaseCode(Phase phase);

struct TargetProgress {
    QString target;
    Phase phase = Phase::Waiting;
    QString text;     // "writing slot 3"
    int percent = 0;  // of the phase, 0..100
};

// One value a verifying read-back found different from what was written, or one
// value of a settings file that its range held to another value.
struct ValueDifference {
    int param = 0;
    int expected = 0;  // written, or as the file has it
    int actual = 0;    // read back, or as written
};

// "TLX1", "WRH", "LT": a parameter's short name.
QString parameterName(int param);

// value as upper-case hex of at least digits digits: "1A2B".
QString hexDigits(std::uint32_t value, int digits);

struct TargetResult {
    QString target;
    Failure failure = Failure::None;
    // What happened, in words: the window's own text where it has one, and what it
    // means.
    QString message;
    std::int64_t elapsedMs = 0;
    DeviceInfo device;                          // when the model query was answered
    QString file;                               // read: the file written; backup, restore, compare: the backup folder
    std::vector<ValueDifference> mismatches;    // write --verify
    std::vector<ValueDifference> adjusted;      // write: file values held to their range
    std::optional<DownloadResult> download;     // flash
    std::optional<SlotSweep::Result> sweep;     // backup, restore, compare: the slots done and not

    bool ok() const { return failure == Failure::None; }
};

}  // namespace korvane::cli
