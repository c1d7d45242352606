/*
 * Turns each reporter event into one compact JSON object on its own line of the given device. The
 * five event methods each build an object and hand it to write(), which serialises it.
 * resultObject() assembles a target's result from a fixed base and adds each optional section only
 * when the result holds it. It relies on the helpers above for value differences, download
 * outcomes and slot sweeps. It is static, so it can build a result object without a reporter.
 */
#include "cli/JsonReporter.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace korvane::cli {

namespace {

// One object per difference; the caller names the two value keys, "written"/"read" for verify
// mismatches and "file"/"written" for values held to their range. An empty list gives an empty
// array.
QJsonArray differences(const std::vector<ValueDifference>& list, const char* expected, const char* actual)
{
    QJsonArray array;
    for (const ValueDifference& d : list)
        array.append(QJsonObject{{"value", parameterName(d.param)},
                                 {QLatin1String(expected), d.expected},
                                 {QLatin1String(actual), d.actual}});
    return array;
}

// The codes scripts match on; an outcome the switch does not name yields an empty string.
QString outcomeCode(DownloadOutcome outcome)
{
    switch (outcome) {
    case DownloadOutcome::Succeeded: return QStringLiteral("succeeded");
    case DownloadOutcome::ChecksumMismatch: return QStringLiteral("checksum-mismatch");
    case DownloadOutcome::BoardNotFound: return QStringLiteral("board-not-found");
    case DownloadOutcome::NoAnswer: return QStringLiteral("no-answer");
    case DownloadOutcome::LinkLost: return QStringLiteral("link-lost");
    case DownloadOutcome::Cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

// Outcome and text are always present; "seconds" appears only on success and the checksum fields
// only on a mismatch.
QJsonObject downloadObject(const DownloadResult& download)
{
    QJsonObject object{{"outcome", outcomeCode(download.outcome)}, {"text", download.text()}};
    if (download.outcome == DownloadOutcome::Succeeded)
        object.insert("seconds", qint64(download.seconds));
    if (download.outcome == DownloadOutcome::ChecksumMismatch) {
        // The reported sum always goes out as 4 hex digits, whichever flow ran.
        object.insert("reportedChecksum", hexDigits(download.reportedChecksum, 4));
        // The standard and prefix flows compare the lower 16 bits of the sum.
        object.insert("expectedChecksum", download.boardMask == 0 ? hexDigits(download.expectedChecksum & 0xFFFFu, 4)
                                                                  : hexDigits(download.expectedChecksum, 8));
        // A nonzero mask means the per-board flow: every entry of boardChecksums is listed, and
        // the mask tells which boards took part (bit 0 is board 1, so mask 5 is boards 1 and 3).
        if (download.boardMask != 0) {
            QJsonArray boards;
            for (std::uint32_t checksum : download.boardChecksums)
                boards.append(hexDigits(checksum, 8));
            object.insert("boardChecksums", boards);
            object.insert("boardMask", int(download.boardMask));
        }
    }
    return object;
}

// Slot numbers run from 1 to BackupSlotCount while done is indexed from 0, hence slot - 1;
// resultObject() calls this twice to split the slots into done and not done.
QJsonArray slotList(const SlotSweep::Result& sweep, bool done)
{
    QJsonArray array;
    for (int slot = 1; slot <= BackupSlotCount; ++slot)
        if (sweep.done[std::size_t(slot - 1)] == done)
            array.append(slot);
    return array;
}

// compare: the processor against the backup; restore's verify: read back against written.
QJsonArray slotDifferences(const SlotSweep::Result& sweep)
{
    // Any kind other than Compare gets the "read"/"written" keys.
    const bool compare = sweep.kind == SlotSweep::Kind::Compare;
    QJsonArray array;
    for (const SlotSweep::Difference& d : sweep.differences)
        array.append(QJsonObject{{"slot", d.slot},
                                 {"value", parameterName(d.param)},
                                 {compare ? "processor" : "read", d.processor},
                                 {compare ? "backup" : "written", d.expected}});
    return array;
}

}  // namespace

void JsonReporter::runStarted(const CommandSpec& command, const std::vector<QString>& targets)
{
    // Slot and profile are added only when nonzero and file only when non-empty; "targets" is
    // always present, even as an empty array.
    QJsonObject object{{"event", "run"}, {"command", commandName(command.kind)}};
    if (command.slot)
        object.insert("slot", command.slot);
    if (command.profile)
        object.insert("profile", command.profile);
    if (!command.file.isEmpty())
        object.insert("file", command.file);
    QJsonArray names;
    for (const QString& target : targets)
        names.append(target);
    object.insert("targets", names);
    write(object);
}

void JsonReporter::progressed(const TargetProgress& progress)
{
    write({{"event", "progress"},
           {"target", progress.target},
           {"phase", phaseCode(progress.phase)},
           {"text", progress.text},
           {"percent", progress.percent}});
}

void JsonReporter::deviceFound(const QString& target, const DeviceInfo& info)
{
    write({{"event", "device"}, {"target", target}, {"model", info.modelName}, {"resolution", info.resolutionText}});
}

QJsonObject JsonReporter::resultObject(const TargetResult& result)
{
    QJsonObject object{{"event", "result"},
                       {"target", result.target},
                       {"ok", result.ok()},
                       {"message", result.message},
                       {"elapsedMs", qint64(result.elapsedMs)}};
    // "error" is added only on failure, so a script can tell the outcome by "ok" alone.
    if (!result.ok())
        object.insert("error", failureCode(result.failure));
    // A result whose model query found no model name carries neither "model" nor "resolution".
    if (!result.device.modelName.isEmpty()) {
        object.insert("model", result.device.modelName);
        object.insert("resolution", result.device.resolutionText);
    }
    if (!result.file.isEmpty())
        object.insert("file", result.file);
    if (!result.mismatches.empty())
        object.insert("mismatches", differences(result.mismatches, "written", "read"));
    if (!result.adjusted.empty())
        object.insert("adjusted", differences(result.adjusted, "file", "written"));
    if (result.download)
        object.insert("download", downloadObject(*result.download));
    if (result.sweep) {
        object.insert("slotsDone", slotList(*result.sweep, true));
        object.insert("slotsNotDone", slotList(*result.sweep, false));
        if (!result.sweep->differences.empty())
            object.insert("differences", slotDifferences(*result.sweep));
    }
    return object;
}

void JsonReporter::targetFinished(const TargetResult& result)
{
    write(resultObject(result));
}

void JsonReporter::runFinished(const std::vector<TargetResult>& results, int exitStatus)
{
    // Only succeeded is counted; failed is derived as the difference, so the two always add up to
    // targets.
    const auto succeeded = std::count_if(results.begin(), results.end(), [](const TargetResult& r) { return r.ok(); });
    write({{"event", "summary"},
           {"targets", qint64(results.size())},
           {"succeeded", qint64(succeeded)},
           {"failed", qint64(results.size()) - qint64(succeeded)},
           {"exitStatus", exitStatus}});
}

void JsonReporter::write(const QJsonObject& object)
{
    // Compact output keeps each object on one line, and the newline ends it, so a reader can take
    // the stream line by line.
    out_.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

}  // namespace korvane::cli
