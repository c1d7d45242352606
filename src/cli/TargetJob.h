#pragma once
// One target's run: a Processor of its own, connected to the target, then the
// command, exactly as the window does it on the wire:
//
//   connect -> model query (as every connect runs it) -> the command -> close
//
//  - info: the model query's answer is the result.
//  - read: the read-back of the slot; the values go to the target's settings file.
//  - write: the file's values into the parameter set (each held to its range, as
//    the window's sliders hold them), then the write sequence; with verify, a
//    read-back of the slot afterwards that must bring back every value written.
//  - profile load / save: the profile command; done when the processor answers
//    with a reply frame.
//  - flash: the firmware download in the flow the image calls for.
//  - backup: the ten slots read back (SlotSweep) and, once all ten are read, written
//    as a backup folder; restore: the processor's model checked against the
//    backup's, then each slot written and verified; compare: each slot read back
//    and set against the backup. The result names the slots done and not done.
//
// Every wait is bounded: the link's own connect time-out, the model query's and the
// sequences' reply time-outs, the profile command's answer within the same
// SequenceRunner::ReplyTimeoutMs, the download's packet time-outs. The job ends
// exactly once, with finished(); it is never reported from within start().

#include "cli/CommandInput.h"
#include "cli/CommandLine.h"
#include "cli/TargetResult.h"
#include "core/device/Processor.h"

#include <QElapsedTimer>
#include <QObject>

#include <memory>
#include <optional>
#include <utility>

namespace korvane::cli {

class TargetJob : public QObject {
    Q_OBJECT
public:
    // input: what the command read from disk, shared by every target. outputFile:
    // where a read puts the values. links, clock and trace (may be null) must
    // outlive the job.
    TargetJob(Target target, CommandSpec command, std::shared_ptr<const CommandInput> input, QString outputFile,
              LinkFactory& links, Clock& clock, TraceSink* trace, QObject* parent = nullptr);
    ~TargetJob() override;

    const Target& target() const { return target_; }

    // Connects and runs the command.
    void start();
    // Ends the job without opening a link.
    void refuse(Failure failure, const QString& message);
    // Ends a job that runs: its link closes and it fails with message. A job that
    // has ended already stays as it ended.
    void fail(Failure failure, const QString& message);

signals:
    void progressed(const korvane::cli::TargetProgress& progress);
    // The model query was answered.
    void deviceFound(const QString& target, const korvane::DeviceInfo& info);
    void finished(const korvane::cli::TargetResult& result);

private:
    void bindProcessor();
    void connectLink();
    void linkOpened();
    void linkFailed(const QString& message);
    void linkClosed(DeviceLink::CloseReason reason);
    // "the device went away while reading slot 3", and so on for each reason.
    QString closedWords(DeviceLink::CloseReason reason) const;
    void deviceInfoChanged(const DeviceInfo& info);
    void sequenceFinished(SequenceRunner::Sequence sequence);
    void sequenceTimedOut();
    void modelQueryTimedOut();
    void runCommand();
    void startRead();
    void startWrite();
    void startVerify();
    void startProfileCommand();
    void startFlash();
    void checkStart(Processor::Start start, const QString& operation);
    void readFinished();
    void writeFinished();
    void verifyFinished();
    void receptionArrived(const Reception& reception);
    void downloadFinished(const DownloadResult& result);
    void sequenceProgress(const SequenceRunner::Progress& progress);
    void downloadProgress(const DownloadProgress& progress);
    void startSweep();
    void sweepSlotStarted(int slot, int slotsDone);
    void sweepFinished(const SlotSweep::Result& result);
    void writeBackup(const SlotSweep::Result& result);
    bool sweepRunning() const { return sweep_ && sweep_->isRunning(); }

    void setPhase(Phase phase, const QString& text, int percent = 0);
    void setPercent(int percent);
    QString slotText() const;
    // "slot 3 written from FILE [and verified] [(held to their range: ...)]".
    QString writtenText(bool verified) const;
    void succeed(const QString& message);
    // Closes the link and reports the result from the event loop.
    void finish();

    const Target target_;
    const CommandSpec command_;
    const std::shared_ptr<const CommandInput> input_;
    const QString outputFile_;
    Processor processor_;
    std::unique_ptr<Timer> answerTimer_;
    QElapsedTimer elapsed_;
    TargetProgress progress_;
    TargetResult result_;
    ParameterValues written_{};
    // Declared after the processor, so that it goes first.
    std::unique_ptr<SlotSweep> sweep_;
    // A failure asked for while a pass over the slots ran: told once the pass has
    // stopped and can say which slots it did.
    std::optional<std::pair<Failure, QString>> stopRequest_;
    bool awaitingProfileAnswer_ = false;
    bool finished_ = false;
};

}  // namespace korvane::cli
