/*
 * Runs a slot pass as a state machine on the processor's sequence runner. start() records the
 * selected slot and runs the first step. Each finished read-back or write sequence advances step_,
 * then slot_, and slotFinished keeps the values read and any differences found. Runner time-outs,
 * send failures and a closed link reach handlers connected in the constructor, which end the pass
 * only while running_ is set. end() is the single exit: it stores the ending, cancels a sequence
 * left under way, selects the original slot again and posts finished() through the event loop; the
 * anonymous helpers turn a Result into text.
 */
#include "core/backup/SlotSweep.h"

#include "core/params/ParameterTable.h"

#include <QDateTime>
#include <QStringList>

namespace korvane {

namespace {

// "1-5, 7, 9-10" for the slots whose entry in done equals wanted; "none" for none.
QString slotRanges(const std::array<bool, BackupSlotCount>& done, bool wanted)
{
    QStringList parts;
    for (int first = 1; first <= BackupSlotCount; ++first) {
        if (done[std::size_t(first - 1)] != wanted)
            continue;
        int last = first;
        // Extends the run while the next slot matches, since done[last] is slot last + 1. Example
        // with wanted true and slots 1-3 and 5 done: first 1 grows to last 3 ("1-3"), slot 4 is
        // skipped, first 5 stops at once ("5"), giving "1-3, 5".
        while (last < BackupSlotCount && done[std::size_t(last)] == wanted)
            ++last;
        parts << (first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last));
        // The loop's ++first then resumes just after the run.
        first = last;
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

QString paramName(int param)
{
    const std::string_view name = Params[std::size_t(param)].name;
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// "slot 3: TLX1 120 (backup 101), LT 5 (backup 0); slot 7: ..."
QString differencesText(const std::vector<SlotSweep::Difference>& differences, const char* expectedWord)
{
    QStringList perSlot;
    int slot = 0;
    QStringList values;
    // Groups consecutive differences by slot, so it relies on differences being ordered by slot,
    // as slotFinished appends them slot by slot. slot starts at 0, so the first difference flushes
    // an empty list, which adds nothing.
    const auto flush = [&] {
        if (!values.isEmpty())
            perSlot << QStringLiteral("slot %1: %2").arg(slot).arg(values.join(QStringLiteral(", ")));
        values.clear();
    };
    for (const SlotSweep::Difference& d : differences) {
        if (d.slot != slot) {
            flush();
            slot = d.slot;
        }
        values << QStringLiteral("%1 %2 (%3 %4)").arg(paramName(d.param)).arg(d.processor).arg(QLatin1String(expectedWord)).arg(d.expected);
    }
    flush();
    return perSlot.join(QStringLiteral("; "));
}

const char* doneWords(SlotSweep::Kind kind)
{
    switch (kind) {
    case SlotSweep::Kind::Backup: return "read";
    case SlotSweep::Kind::Restore: return "written and verified";
    case SlotSweep::Kind::Compare: return "compared";
    }
    // Reached only for a value outside the enum.
    return "";
}

}  // namespace

int SlotSweep::Result::slotsDone() const
{
    return int(std::count(done.begin(), done.end(), true));
}

QString SlotSweep::Result::doneText() const
{
    return slotRanges(done, true);
}

QString SlotSweep::Result::notDoneText() const
{
    return slotRanges(done, false);
}

QString SlotSweep::Result::text() const
{
    // A completed compare is the only kind whose success text lists differences; a completed
    // backup or restore only counts the slots.
    if (completed()) {
        if (kind == Kind::Compare && !differences.empty())
            return QStringLiteral("differs from the backup: ") + differencesText(differences, "backup");
        if (kind == Kind::Compare)
            return QStringLiteral("all %1 slots equal to the backup").arg(BackupSlotCount);
        return QStringLiteral("all %1 slots %2").arg(BackupSlotCount).arg(QLatin1String(doneWords(kind)));
    }
    QString text = why;
    if (ending == Ending::VerifyMismatch)
        text += QStringLiteral(": ") + differencesText(differences, "written");
    const QString done = slotsDone() == 0 ? QStringLiteral("no slot %1").arg(QLatin1String(doneWords(kind)))
                                          : QStringLiteral("slots %1 %2").arg(doneText(), QLatin1String(doneWords(kind)));
    // Example: a restore with slots 1-5 done that got no answer in slot 6 gives "slots 1-5 written
    // and verified; slots 6-10 not: no answer within ... while writing slot 6".
    return QStringLiteral("%1; slots %2 not: %3").arg(done, notDoneText(), text);
}

SlotSweep::SlotSweep(Processor& processor, Kind kind, const SlotValues& reference, QObject* parent)
    : QObject(parent), processor_(processor), kind_(kind), reference_(reference)
{
    SequenceRunner& runner = processor_.runner();
    // The runner and processor serve other operations too, so their signals also arrive while no
    // pass runs; each handler below acts only while running_ is set.
    connect(&runner, &SequenceRunner::finished, this, &SlotSweep::sequenceFinished);
    connect(&runner, &SequenceRunner::timedOut, this, [this] {
        if (running_)
            end(Ending::NoAnswer,
                QStringLiteral("no answer within %1 s while %2").arg(SequenceRunner::ReplyTimeoutMs / 1000).arg(stepWords()));
    });
    connect(&runner, &SequenceRunner::failed, this, [this](const QString& message) {
        if (running_)
            end(Ending::SendFailed, QStringLiteral("%1 while %2").arg(message, stepWords()));
    });
    connect(&processor_, &Processor::closed, this, [this] {
        if (running_)
            end(Ending::LinkLost, QStringLiteral("the link closed while %1").arg(stepWords()));
    });
}

SlotSweep::~SlotSweep()
{
    // Stops a sequence this pass started so it does not run on after the object; finished() is not
    // emitted, as end() is not called.
    if (running_)
        processor_.runner().cancel();
}

const std::vector<SlotSweep::Step>& SlotSweep::steps() const
{
    // Restore writes and then reads back to verify; backup and compare only read.
    static const std::vector<Step> read = {Step::Read};
    static const std::vector<Step> writeThenVerify = {Step::Write, Step::Read};
    return kind_ == Kind::Restore ? writeThenVerify : read;
}

Processor::Start SlotSweep::start()
{
    using Operation = Processor::Operation;
    if (running_)
        return Processor::Start::Busy;
    if (!processor_.isOpen())
        return Processor::Start::NoLink;
    // A restore needs both read-back and write to be startable; this is checked before running_ is
    // set, so a refused start changes nothing.
    const bool startable = processor_.canStart(Operation::ReadBack) &&
                           (kind_ != Kind::Restore || processor_.canStart(Operation::Write));
    if (!startable)
        return Processor::Start::Busy;
    running_ = true;
    // Kept so end() can select this slot again, however the pass stops.
    originalSlot_ = processor_.memorySlots().slot();
    // Cleared on each start, so the same object can run another pass.
    result_ = Result{};
    result_.kind = kind_;
    slot_ = 1;
    step_ = 0;
    runStep();
    return Processor::Start::Started;
}

void SlotSweep::cancel()
{
    if (running_)
        end(Ending::Cancelled, QStringLiteral("cancelled while %1").arg(stepWords()));
}

QString SlotSweep::stepWords() const
{
    return QStringLiteral("%1 slot %2").arg(steps()[step_] == Step::Write ? "writing" : "reading").arg(slot_);
}

void SlotSweep::runStep()
{
    // Only the first step of a slot selects it and reports it; a restore's verify read finds the
    // slot already selected.
    if (step_ == 0) {
        processor_.selectSlot(slot_);
        emit slotStarted(slot_, result_.slotsDone());
    }
    Processor::Start start = Processor::Start::Started;
    if (steps()[step_] == Step::Write) {
        // Each value held to its range, as the sliders hold what a file brings.
        ParameterSet& parameters = processor_.parameters();
        parameters.setValues(reference_[std::size_t(slot_ - 1)]);
        // Taken back from the set after setValues, so the verify compares against the values as
        // held, not the raw reference.
        written_ = parameters.values();
        start = processor_.write();
    } else {
        start = processor_.readBack();
    }
    // A send that failed at once has ended the pass already.
    if (running_ && start != Processor::Start::Started)
        end(start == Processor::Start::NoLink ? Ending::LinkLost : Ending::Refused,
            QStringLiteral("%1 could not start: another operation runs on the link").arg(stepWords()));
}

void SlotSweep::sequenceFinished(SequenceRunner::Sequence sequence)
{
    if (!running_)
        return;
    // The runner also finishes sequences that are not this pass's, such as the model query; a
    // sequence that does not match the current step is ignored.
    const SequenceRunner::Sequence expected =
        steps()[step_] == Step::Write ? SequenceRunner::Sequence::Write : SequenceRunner::Sequence::ReadBack;
    if (sequence != expected)
        return;
    if (++step_ < steps().size()) {
        runStep();
        return;
    }
    slotFinished();
}

std::vector<SlotSweep::Difference> SlotSweep::differencesIn(const ParameterValues& expected) const
{
    const ParameterSet& parameters = processor_.parameters();
    std::vector<Difference> differences;
    // Only parameters of outputs in use count; each mismatch records the slot, the parameter
    // index, the value read and the value expected.
    for (int p = 0; p < ParamCount; ++p)
        if (parameters.outputInUse(Params[std::size_t(p)].output) && parameters.value(p) != expected[std::size_t(p)])
            differences.push_back({slot_, p, parameters.value(p), expected[std::size_t(p)]});
    return differences;
}

void SlotSweep::slotFinished()
{
    const std::size_t index = std::size_t(slot_ - 1);
    // Kept for every kind, including restore, where these are the values read back.
    result_.values[index] = processor_.parameters().values();
    switch (kind_) {
    case Kind::Backup:
        break;
    case Kind::Compare: {
        // A compare gathers differences from every slot and never ends early because of them.
        const std::vector<Difference> found = differencesIn(reference_[index]);
        result_.differences.insert(result_.differences.end(), found.begin(), found.end());
        break;
    }
    case Kind::Restore: {
        const std::vector<Difference> found = differencesIn(written_);
        if (!found.empty()) {
            // Only this slot's differences are kept; the slot is not marked done, and the pass
            // ends.
            result_.differences = found;
            end(Ending::VerifyMismatch, QStringLiteral("slot %1 holds other values than were written").arg(slot_));
            return;
        }
        break;
    }
    }
    result_.done[index] = true;
    // Slot 10 done means the pass is complete.
    if (slot_ == BackupSlotCount) {
        end(Ending::Completed);
        return;
    }
    ++slot_;
    step_ = 0;
    runStep();
}

void SlotSweep::end(Ending ending, const QString& why)
{
    // Cleared first, so any runner signal arriving from here on is ignored by the handlers.
    running_ = false;
    result_.ending = ending;
    result_.why = why;
    result_.stoppedAt = ending == Ending::Completed ? 0 : slot_;
    // A sequence stopped early must not take a late answer into the slot selected next.
    if (ending != Ending::Completed)
        processor_.runner().cancel();
    processor_.selectSlot(originalSlot_);
    const std::size_t original = std::size_t(originalSlot_ - 1);
    // A backup or compare has left the last slot read in the parameter set. Example: the original
    // slot 3, a pass stopped in slot 7: slot 3 is done, so its read values are put back.
    if (kind_ != Kind::Restore && result_.done[original])
        processor_.parameters().setValues(result_.values[original]);
    // Captures a copy of result_ and is queued, so finished() never comes from within start() or
    // cancel(), and a later start does not change what is delivered.
    QMetaObject::invokeMethod(this, [this, result = result_] { emit finished(result); }, Qt::QueuedConnection);
}

Backup backupFrom(const Processor& processor, const SlotSweep::Result& result, const QString& toolVersion)
{
    Backup backup;
    backup.manifest.toolVersion = toolVersion;
    // The creation time is UTC, in ISO form.
    backup.manifest.created = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    backup.manifest.link = describeLink(processor.address());
    backup.manifest.device = backupDevice(processor.deviceInfo());
    backup.slotValues = result.values;
    return backup;
}

}  // namespace korvane
