/*
 * Carries one target through one command. start() checks the input and the output file, then
 * connectLink() opens the processor's link, and the end of the model query (or its time-out, for
 * flash) leads to runCommand(). runCommand() starts the read, write with optional verify, profile
 * command, download or slot sweep. Handlers turn processor signals into progress and exactly one
 * result: succeed() and fail() act only until finished_ is set, and finish() defers closing the
 * link and the finished signal to the event loop. While a sweep runs, fail() records the reason in
 * stopRequest_ and cancels the sweep, so the failure is reported with the sweep's result.
 */
#include "cli/TargetJob.h"

#include "cli/HostLookup.h"
#include "cli/OutputFiles.h"
#include "core/backup/BackupFolder.h"
#include "core/files/FileWriter.h"
#include "core/files/QtFileNames.h"
#include "core/files/SettingsFile.h"
#include "core/link/HidDiscovery.h"
#include "core/params/ParameterTable.h"
#include "core/texts/MessageTexts.h"
#include "core/texts/ProgramVersion.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace korvane::cli {

namespace {

// The serial port's failure names a system error code ("Unable to open com port
// (Error: 2)"); the words for the code go with it.
QString withSystemWords(const QString& message)
{
    // Built once; only the first "(Error: N)" in the message is used, and the system's words for N
    // are appended after ": ".
    static const QRegularExpression code(QStringLiteral("\\(Error: (\\d+)\\)"));
    const QRegularExpressionMatch match = code.match(message);
    if (!match.hasMatch())
        return message;
    return message + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(match.captured(1).toInt()));
}

QString differencesText(const std::vector<ValueDifference>& differences, const char* format)
{
    QStringList parts;
    for (const ValueDifference& d : differences)
        parts << QString::fromLatin1(format).arg(parameterName(d.param)).arg(d.actual).arg(d.expected);
    return parts.join(QStringLiteral(", "));
}

QString checksumWords(const DownloadResult& result)
{
    // A zero mask is the single-sum flow: only the low 16 bits are compared, so both sums show as
    // 4 hex digits.
    if (result.boardMask == 0)
        return QStringLiteral("checksum mismatch: processor reported %1, image has %2")
            .arg(hexDigits(result.reportedChecksum, 4), hexDigits(result.expectedChecksum & 0xFFFFu, 4));
    QStringList boards;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t reported = result.boardChecksums[static_cast<std::size_t>(i)];
        // Bit i stands for board i + 1; only boards in the mask whose sum differs from the image's
        // are named, so mask 6 with board 3 differing names board 3 alone.
        if ((result.boardMask >> i & 1) && reported != result.expectedChecksum)
            boards << QStringLiteral("board %1 reported %2").arg(i + 1).arg(hexDigits(reported, 8));
    }
    return QStringLiteral("checksum mismatch: %1, image has %2")
        .arg(boards.join(QStringLiteral(", ")), hexDigits(result.expectedChecksum, 8));
}

}  // namespace

TargetJob::TargetJob(Target target, CommandSpec command, std::shared_ptr<const CommandInput> input,
                     QString outputFile, LinkFactory& links, Clock& clock, TraceSink* trace, QObject* parent)
    : QObject(parent),
      target_(std::move(target)),
      command_(std::move(command)),
      input_(std::move(input)),
      outputFile_(std::move(outputFile)),
      processor_(links, clock),
      answerTimer_(clock.createTimer())
{
    // Both carry the target's name from the start, so every emitted progress and result names it.
    progress_.target = target_.name();
    result_.target = target_.name();
    processor_.setTraceSink(trace);
    // Bound in the constructor, so no processor signal is missed once start() runs.
    bindProcessor();
}

TargetJob::~TargetJob()
{
    processor_.close();
    // The trace sink is dropped after close(), so nothing from this job reaches it afterwards.
    processor_.setTraceSink(nullptr);
}

void TargetJob::bindProcessor()
{
    // Every handler ignores what the processor reports once the job has ended.
    connect(&processor_, &Processor::opened, this, &TargetJob::linkOpened);
    connect(&processor_, &Processor::openFailed, this, &TargetJob::linkFailed);
    connect(&processor_, &Processor::closed, this, &TargetJob::linkClosed);
    SequenceRunner& runner = processor_.runner();
    connect(&runner, &SequenceRunner::deviceInfoChanged, this, &TargetJob::deviceInfoChanged);
    connect(&runner, &SequenceRunner::finished, this, &TargetJob::sequenceFinished);
    connect(&runner, &SequenceRunner::timedOut, this, &TargetJob::sequenceTimedOut);
    connect(&runner, &SequenceRunner::modelQueryTimedOut, this, &TargetJob::modelQueryTimedOut);
    connect(&runner, &SequenceRunner::progressChanged, this, &TargetJob::sequenceProgress);
    // A pass over the slots hears of a failed send too, and tells which slots it did.
    connect(&runner, &SequenceRunner::failed, this, [this](const QString& message) {
        // During a sweep the runner's failures are the sweep's to report, in its result.
        if (!sweepRunning())
            fail(Failure::SendFailed, message);
    });
    connect(&processor_.memorySlots(), &MemorySlotOperations::failed, this,
            [this](const QString& message) { fail(Failure::SendFailed, message); });
    connect(&processor_.link(), &DeviceLink::received, this, &TargetJob::receptionArrived);
    connect(&processor_.download(), &DownloadEngine::progressChanged, this, &TargetJob::downloadProgress);
    connect(&processor_.download(), &DownloadEngine::finished, this, &TargetJob::downloadFinished);
}

// ---- Start and link

void TargetJob::start()
{
    // Started here, so elapsedMs covers the checks too; refuse() starts it as well.
    elapsed_.start();
    if (!input_->problem.isEmpty()) {
        fail(Failure::InputRefused, input_->problem);
        return;
    }
    // A backup entry with a problem ends the job: for backup it is an output failure, for restore
    // and compare refused input.
    if (const auto entry = input_->backups.find(target_.name());
        entry != input_->backups.end() && !entry->second.problem.isEmpty()) {
        fail(command_.kind == CommandKind::Backup ? Failure::OutputFailed : Failure::InputRefused,
             entry->second.problem);
        return;
    }
    // A file the values cannot go to (a device, a FIFO, a folder) fails before the link opens.
    if (command_.kind == CommandKind::Read && !isStandardOutput(outputFile_)) {
        // Any nonzero error fails the job before a link is opened; standard output is never
        // checked.
        if (const std::error_code error = checkReplaceable(toFilePath(outputFile_))) {
            fail(Failure::OutputFailed, QStringLiteral("cannot write %1: %2").arg(outputFile_, errorText(error)));
            return;
        }
    }
    connectLink();
}

void TargetJob::refuse(Failure failure, const QString& message)
{
    elapsed_.start();
    fail(failure, message);
}

void TargetJob::connectLink()
{
    setPhase(Phase::Connecting, QStringLiteral("connecting"));
    LinkAddress address = target_.address;
    // A copy of the address is resolved, so target_ keeps the host name that messages show.
    if (address.kind == LinkKind::Tcp) {
        const HostAddress host = ipv4Address(address.target);
        if (!host.ipv4) {
            fail(Failure::LinkFailed, QStringLiteral("%1 (%2)").arg(cannotLinkText(address.target), host.error));
            return;
        }
        address.target = *host.ipv4;
    }
    // False fails at once; otherwise the outcome arrives as opened or openFailed.
    if (!processor_.connectTo(address))
        fail(Failure::LinkFailed, QStringLiteral("no link could be made to %1").arg(target_.name()));
}

void TargetJob::linkOpened()
{
    if (finished_)
        return;
    // The processor has started the model query, as every connect of the window does,
    // and reports an answer that does not come within its time-out.
    setPhase(Phase::Querying, QStringLiteral("model query"));
}

void TargetJob::linkFailed(const QString& message)
{
    if (finished_)
        return;
    // The message names what was asked for; a USB target with an empty address means any free
    // processor.
    switch (target_.address.kind) {
    case LinkKind::Tcp:
        fail(Failure::LinkFailed, QStringLiteral("%1 (%2)").arg(cannotLinkText(target_.address.target), message));
        return;
    case LinkKind::Serial:
        fail(Failure::LinkFailed, withSystemWords(message));
        return;
    case LinkKind::Usb:
        fail(Failure::LinkFailed,
             target_.address.target.isEmpty()
                 ? QStringLiteral("%1 (no free processor %2 is plugged in)").arg(message, processorUsbIdText())
                 : QStringLiteral("%1 (no processor %2 at %3)")
                       .arg(message, processorUsbIdText(), target_.address.target));
        return;
    }
}

void TargetJob::linkClosed(DeviceLink::CloseReason reason)
{
    // A sweep reports a lost link in its own result.
    if (finished_ || sweepRunning())
        return;
    fail(Failure::LinkLost, closedWords(reason));
}

QString TargetJob::closedWords(DeviceLink::CloseReason reason) const
{
    // A requested close gets the plain words, e.g. "the link closed while writing slot 3".
    switch (reason) {
    case DeviceLink::CloseReason::DeviceGone:
        return QStringLiteral("the %1device went away while %2")
            .arg(target_.address.kind == LinkKind::Serial ? QStringLiteral("serial ") : QString(), progress_.text);
    case DeviceLink::CloseReason::PeerClosed:
        return QStringLiteral("the processor closed the connection while %1").arg(progress_.text);
    case DeviceLink::CloseReason::Requested:
        break;
    }
    return QStringLiteral("the link closed while %1").arg(progress_.text);
}

void TargetJob::deviceInfoChanged(const DeviceInfo& info)
{
    // An answer without a model name is not kept, so result_.device holds a model only when one
    // was found.
    if (finished_ || info.modelName.isEmpty())
        return;
    result_.device = info;
    emit deviceFound(target_.name(), info);
}

// ---- Sequences

void TargetJob::sequenceFinished(SequenceRunner::Sequence sequence)
{
    // The read-backs and writes of a pass over the slots are the pass's own.
    if (finished_ || (sweep_ && sequence != SequenceRunner::Sequence::ModelQuery))
        return;
    // Read and verify share the read-back sequence; the Verifying phase, set by startVerify(),
    // tells them apart.
    switch (sequence) {
    case SequenceRunner::Sequence::ModelQuery:
        runCommand();
        return;
    case SequenceRunner::Sequence::ReadBack:
        if (progress_.phase == Phase::Verifying)
            verifyFinished();
        else
            readFinished();
        return;
    case SequenceRunner::Sequence::Write:
        writeFinished();
        return;
    case SequenceRunner::Sequence::None:
        return;
    }
}

void TargetJob::sequenceTimedOut()
{
    if (finished_ || sweepRunning())
        return;
    // Integer division: a time-out of 2500 ms reads as 2 s.
    fail(Failure::NoAnswer, QStringLiteral("%1 (no answer within %2 s while %3)")
                                .arg(communicationErrorText())
                                .arg(SequenceRunner::ReplyTimeoutMs / 1000)
                                .arg(progress_.text));
}

void TargetJob::modelQueryTimedOut()
{
    if (finished_)
        return;
    // The window lets Start go ahead whether or not the model query was answered;
    // so does flash. Every other command needs what the answer sets.
    if (command_.kind == CommandKind::Flash) {
        runCommand();
        return;
    }
    fail(Failure::NoAnswer,
         QStringLiteral("no answer to the model query within %1 s").arg(SequenceRunner::ReplyTimeoutMs / 1000));
}

void TargetJob::sequenceProgress(const SequenceRunner::Progress& progress)
{
    // Sweep progress comes through sweepSlotStarted(), and an empty range would divide by zero.
    // Clamping keeps the result within 0..100: minimum 0, maximum 200 and value 50 give 25.
    if (finished_ || sweep_ || progress.maximum <= progress.minimum)
        return;
    setPercent(100 * (std::clamp(progress.value, progress.minimum, progress.maximum) - progress.minimum) /
               (progress.maximum - progress.minimum));
}

void TargetJob::checkStart(Processor::Start start, const QString& operation)
{
    // Started returns at once and the outcome comes by signal; NoLink and Busy end the job right
    // away.
    switch (start) {
    case Processor::Start::Started:
        return;
    case Processor::Start::NoLink:
        fail(Failure::LinkLost, QStringLiteral("the link closed before %1 could start").arg(operation));
        return;
    case Processor::Start::Busy:
        fail(Failure::Busy, QStringLiteral("%1 was refused: another operation runs on the link").arg(operation));
        return;
    }
}

// ---- Commands

void TargetJob::runCommand()
{
    switch (command_.kind) {
    case CommandKind::Info:
        // Info needs nothing more than what the model query set.
        succeed(QStringLiteral("%1, %2").arg(result_.device.modelName, result_.device.resolutionText));
        return;
    case CommandKind::Read: startRead(); return;
    case CommandKind::Write: startWrite(); return;
    case CommandKind::ProfileLoad:
    case CommandKind::ProfileSave: startProfileCommand(); return;
    case CommandKind::Flash: startFlash(); return;
    case CommandKind::Backup:
    case CommandKind::Restore:
    case CommandKind::Compare: startSweep(); return;
    }
}

QString TargetJob::slotText() const
{
    return QStringLiteral("slot %1").arg(command_.slot);
}

void TargetJob::startRead()
{
    setPhase(Phase::Reading, QStringLiteral("reading ") + slotText());
    processor_.selectSlot(command_.slot);
    checkStart(processor_.readBack(), QStringLiteral("the read-back"));
}

void TargetJob::readFinished()
{
    const ParameterValues values = processor_.parameters().values();
    SettingsValues settings{};
    // settings starts zeroed, so any place values does not fill stays 0.
    std::copy(values.begin(), values.end(), settings.begin());
    if (isStandardOutput(outputFile_)) {
        if (const std::error_code error = writeStandardOutput(settingsFileBytes(settings))) {
            fail(Failure::OutputFailed, QStringLiteral("cannot write to standard output: %1").arg(errorText(error)));
            return;
        }
        // "-" is kept as the result's file, so reports show where the values went.
        result_.file = outputFile_;
        succeed(QStringLiteral("%1 read to standard output").arg(slotText()));
        return;
    }
    const SettingsSave save = saveSettingsFile(outputFile_, settings);
    if (!save.ok) {
        fail(Failure::OutputFailed, QStringLiteral("cannot write %1: %2").arg(outputFile_, save.error));
        return;
    }
    result_.file = outputFile_;
    succeed(QStringLiteral("%1 read into %2").arg(slotText(), outputFile_));
}

void TargetJob::startWrite()
{
    setPhase(Phase::Writing, QStringLiteral("writing ") + slotText());
    processor_.selectSlot(command_.slot);
    // As the window loads a settings file: each value held to its range (the corner
    // maxima follow the resolution the model query found).
    ParameterSet& parameters = processor_.parameters();
    const ParameterValues& fileValues = *input_->settings;
    // setValues() holds each value to its range, and written_ keeps what is actually sent.
    // adjusted records, for used outputs only, file value and written value: a corner of 2500 with
    // a maximum of 1920 gives {p, 2500, 1920}.
    parameters.setValues(fileValues);
    written_ = parameters.values();
    for (int p = 0; p < ParamCount; ++p)
        if (parameters.outputInUse(Params[p].output) && written_[p] != fileValues[p])
            result_.adjusted.push_back({p, fileValues[p], written_[p]});
    checkStart(processor_.write(), QStringLiteral("the write"));
}

void TargetJob::writeFinished()
{
    if (command_.verify) {
        startVerify();
        return;
    }
    succeed(writtenText(false));
}

QString TargetJob::writtenText(bool verified) const
{
    QString text = QStringLiteral("%1 written from %2").arg(slotText(), command_.file);
    if (verified)
        text += QStringLiteral(" and verified");
    if (!result_.adjusted.empty())
        text += QStringLiteral(" (held to their range: %1)").arg(differencesText(result_.adjusted, "%1 %2 for %3"));
    return text;
}

void TargetJob::startVerify()
{
    setPhase(Phase::Verifying, QStringLiteral("verifying ") + slotText());
    // The phase is set before the read-back, so its end goes to verifyFinished().
    checkStart(processor_.readBack(), QStringLiteral("the verifying read-back"));
}

void TargetJob::verifyFinished()
{
    // Values of outputs a single-output processor does not use are neither written
    // nor read back.
    const ParameterSet& parameters = processor_.parameters();
    for (int p = 0; p < ParamCount; ++p)
        if (parameters.outputInUse(Params[p].output) && parameters.value(p) != written_[p])
            result_.mismatches.push_back({p, written_[p], parameters.value(p)});
    if (!result_.mismatches.empty()) {
        fail(Failure::VerifyMismatch, QStringLiteral("%1 holds other values than were written: %2")
                                          .arg(slotText(), differencesText(result_.mismatches, "%1 %2 (written %3)")));
        return;
    }
    succeed(writtenText(true));
}

void TargetJob::startProfileCommand()
{
    const bool load = command_.kind == CommandKind::ProfileLoad;
    setPhase(Phase::Profile, QStringLiteral("%1 profile %2").arg(load ? "loading" : "saving").arg(command_.profile));
    processor_.selectProfile(command_.profile);
    // The window ignores the answer; here it tells that the processor took the command.
    awaitingProfileAnswer_ = true;
    // Set before the timer starts; finish() stops the timer on every other ending, so it fires
    // only when no reply came.
    answerTimer_->onTimeout = [this] {
        fail(Failure::NoAnswer,
             QStringLiteral("no answer to the profile command within %1 s").arg(SequenceRunner::ReplyTimeoutMs / 1000));
    };
    answerTimer_->start(SequenceRunner::ReplyTimeoutMs);
    // If the command cannot start, fail() and finish() stop the timer again.
    checkStart(load ? processor_.loadProfile() : processor_.saveProfile(), QStringLiteral("the profile command"));
}

void TargetJob::receptionArrived(const Reception& reception)
{
    // Bytes that are no reply tell nothing about the command.
    if (finished_ || !awaitingProfileAnswer_ || !isReplyFrame(reception.reply))
        return;
    awaitingProfileAnswer_ = false;
    const bool load = command_.kind == CommandKind::ProfileLoad;
    succeed(QStringLiteral("profile %1 %2").arg(command_.profile).arg(load ? "loaded" : "saved"));
}

void TargetJob::startFlash()
{
    setPhase(Phase::Flashing, QStringLiteral("flashing ") + input_->image->fileName());
    // Refused before the download starts.
    if (!processor_.link().offersDownload()) {
        fail(Failure::NoDownloadLink,
             QStringLiteral("firmware downloads go over USB or TCP; the serial link carries none"));
        return;
    }
    checkStart(processor_.startDownload(input_->image), QStringLiteral("the download"));
}

void TargetJob::downloadProgress(const DownloadProgress& progress)
{
    // setPercent() drops repeats, so a stream of equal percents emits once.
    if (!finished_ && progress.showsPercent)
        setPercent(std::clamp(progress.percent(), 0, 100));
}

void TargetJob::downloadFinished(const DownloadResult& result)
{
    if (finished_)
        return;
    // Kept for every outcome, so a failed download also carries its details.
    result_.download = result;
    switch (result.outcome) {
    case DownloadOutcome::Succeeded:
        succeed(result.text());
        return;
    case DownloadOutcome::ChecksumMismatch:
        fail(Failure::ChecksumMismatch, QStringLiteral("%1 (%2)").arg(result.text(), checksumWords(result)));
        return;
    case DownloadOutcome::BoardNotFound:
        fail(Failure::BoardNotFound, result.text() + QStringLiteral(" (every board probe was answered with no board)"));
        return;
    case DownloadOutcome::NoAnswer: {
        QString words = result.text() + QStringLiteral(" (a packet went unanswered within its time-out)");
        if (!result.followUp().isEmpty())
            words += QLatin1Char(' ') + result.followUp();
        fail(Failure::NoAnswer, words);
        return;
    }
    case DownloadOutcome::LinkLost:
        if (result.peerClosed)
            fail(Failure::LinkLost, closedWords(DeviceLink::CloseReason::PeerClosed));
        else
            fail(Failure::LinkLost, result.text() + QStringLiteral(" (the device went away during the download)"));
        return;
    case DownloadOutcome::Cancelled:
        // A cancelled download counts as a lost link.
        fail(Failure::LinkLost, QStringLiteral("the download was cancelled"));
        return;
    }
}

// ---- Backup, restore, compare

void TargetJob::startSweep()
{
    const TargetBackup& entry = input_->backups.at(target_.name());
    // The backup folder becomes the result's file, shown in messages and in the JSON "file".
    result_.file = entry.folder;
    SlotSweep::Kind kind = SlotSweep::Kind::Backup;
    if (command_.kind == CommandKind::Restore)
        kind = SlotSweep::Kind::Restore;
    else if (command_.kind == CommandKind::Compare)
        kind = SlotSweep::Kind::Compare;
    // Without --force a restore first compares the backup's device with the one found, and a
    // mismatch ends the job before any slot is written.
    if (kind == SlotSweep::Kind::Restore && !command_.force) {
        const QString mismatch =
            deviceMismatch(entry.backup->manifest.device, backupDevice(processor_.deviceInfo()));
        if (!mismatch.isEmpty()) {
            fail(Failure::ModelMismatch, mismatch + QStringLiteral(": nothing was written (--force restores it all the same)"));
            return;
        }
    }
    // A backup has no stored values and starts from empty SlotValues.
    sweep_ = std::make_unique<SlotSweep>(processor_, kind, entry.backup ? entry.backup->slotValues : SlotValues{});
    connect(sweep_.get(), &SlotSweep::slotStarted, this, &TargetJob::sweepSlotStarted);
    connect(sweep_.get(), &SlotSweep::finished, this, &TargetJob::sweepFinished);
    // Connected before start(), so no slot start is missed.
    checkStart(sweep_->start(), QStringLiteral("the %1").arg(commandName(command_.kind)));
}

void TargetJob::sweepSlotStarted(int slot, int slotsDone)
{
    if (finished_)
        return;
    const QString name = commandName(command_.kind);
    const Phase phase = command_.kind == CommandKind::Backup    ? Phase::BackingUp
                        : command_.kind == CommandKind::Restore ? Phase::Restoring
                                                                : Phase::Comparing;
    // Integer division, so the percent reaches 100 only when slotsDone equals BackupSlotCount.
    setPhase(phase, QStringLiteral("%1 slot %2/%3").arg(name).arg(slot).arg(BackupSlotCount),
             100 * slotsDone / BackupSlotCount);
}

void TargetJob::sweepFinished(const SlotSweep::Result& result)
{
    if (finished_)
        return;
    // Kept before any branch, so even a failed sweep reports which slots it did.
    result_.sweep = result;
    // A failure recorded while the sweep ran wins, joined with the sweep's own text.
    if (stopRequest_) {
        fail(stopRequest_->first, QStringLiteral("%1: %2").arg(stopRequest_->second, result.text()));
        return;
    }
    if (result.completed()) {
        switch (result.kind) {
        case SlotSweep::Kind::Backup: writeBackup(result); return;
        case SlotSweep::Kind::Restore: succeed(QStringLiteral("%1 from %2").arg(result.text(), result_.file)); return;
        case SlotSweep::Kind::Compare:
            // A comparison that ran through but found differences fails as Differs.
            if (result.differences.empty())
                succeed(QStringLiteral("%1 in %2").arg(result.text(), result_.file));
            else
                fail(Failure::Differs, result.text());
            return;
        }
    }
    // A backup read only in part writes nothing: an older one stays as it was.
    const QString text = result.kind == SlotSweep::Kind::Backup
                             ? QStringLiteral("%1; nothing was written to %2").arg(result.text(), result_.file)
                             : result.text();
    switch (result.ending) {
    case SlotSweep::Ending::Completed: return;
    case SlotSweep::Ending::NoAnswer:
        fail(Failure::NoAnswer, QStringLiteral("%1 (%2)").arg(communicationErrorText(), text));
        return;
    case SlotSweep::Ending::SendFailed: fail(Failure::SendFailed, text); return;
    case SlotSweep::Ending::LinkLost: fail(Failure::LinkLost, text); return;
    case SlotSweep::Ending::VerifyMismatch: fail(Failure::VerifyMismatch, text); return;
    case SlotSweep::Ending::Refused: fail(Failure::Busy, text); return;
    case SlotSweep::Ending::Cancelled: fail(Failure::Interrupted, text); return;
    }
}

void TargetJob::writeBackup(const SlotSweep::Result& result)
{
    const Backup backup = backupFrom(processor_, result, QLatin1String(ProgramVersionText));
    QDir().mkpath(command_.file);
    // The folder write reports its own failure, so a failed mkpath shows up there.
    const BackupFolderWrite written = writeBackupFolder(result_.file, backup, command_.force);
    if (!written.ok()) {
        fail(Failure::OutputFailed, written.error);
        return;
    }
    succeed(QStringLiteral("%1 into %2").arg(result.text(), result_.file));
}

// ---- Progress and the end

void TargetJob::setPhase(Phase phase, const QString& text, int percent)
{
    progress_.phase = phase;
    progress_.text = text;
    progress_.percent = percent;
    emit progressed(progress_);
}

void TargetJob::setPercent(int percent)
{
    // Equal percents emit nothing.
    if (percent == progress_.percent)
        return;
    progress_.percent = percent;
    emit progressed(progress_);
}

void TargetJob::succeed(const QString& message)
{
    if (finished_)
        return;
    result_.failure = Failure::None;
    result_.message = message;
    finish();
}

void TargetJob::fail(Failure failure, const QString& message)
{
    if (finished_)
        return;
    if (sweepRunning()) {
        // A later fail() before the sweep ends replaces this request; the sweep's finished signal
        // then reports it through sweepFinished().
        stopRequest_ = {failure, message};
        sweep_->cancel();
        return;
    }
    result_.failure = failure;
    result_.message = message;
    finish();
}

void TargetJob::finish()
{
    // Set before the queued call, so every handler and any later succeed() or fail() is ignored
    // from here on.
    finished_ = true;
    answerTimer_->stop();
    // Measured now, not when the queued call runs; 0 if the clock never started.
    result_.elapsedMs = elapsed_.isValid() ? elapsed_.elapsed() : 0;
    // Reported from the event loop: the processor may be inside one of its signals.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The close is ignored by linkClosed(), since the job has already ended.
            processor_.close();
            progress_.phase = result_.ok() ? Phase::Done : Phase::Failed;
            // A failure keeps the percent it reached; success shows 100.
            progress_.percent = result_.ok() ? 100 : progress_.percent;
            emit finished(result_);
        },
        Qt::QueuedConnection);
}

}  // namespace korvane::cli
