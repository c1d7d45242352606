/*
 * Gathers what a command needs from disk, once for all targets. loadCommandInput picks one of four
 * loaders by command kind, and each returns a CommandInput. A non-empty problem there stops the
 * whole command, while a problem inside one entry of the backups map, keyed by target name, stops
 * only that target. Settings must hold the full count of values, image problems are put into words
 * here, backup folders are checked for writing, and restore and compare read either one shared
 * backup or one per target from the target's file-tag folder. Commands that read nothing from disk
 * get an empty input.
 */
#include "cli/CommandInput.h"

#include "core/backup/BackupFolder.h"
#include "core/files/SettingsFile.h"

#include <QDir>
#include <QFileInfo>

namespace korvane::cli {

namespace {

CommandInput loadSettings(const QString& path)
{
    const SettingsLoad load = loadSettingsFile(path);
    // A file that cannot be read fails the whole command; the loader's own error follows the path,
    // and settings, image and backups stay empty.
    if (!load.ok)
        return {QStringLiteral("cannot read the settings file %1: %2").arg(path, load.error), {}, {}, {}};
    // The window takes whatever values a short file holds and leaves the others as
    // they are; written to many processors that would spread stale values, so a
    // file without all 22 values is refused here.
    if (load.values.size() < SettingsValueCount)
        return {QStringLiteral("File not correct!!! %1 holds %2 of the %3 values of a settings file (%4 bytes)")
                    .arg(path)
                    .arg(load.values.size())
                    .arg(SettingsValueCount)
                    .arg(SettingsFileSize),
                {},
                {},
                {}};
    // Value-initialised, then filled with the first values.size() loaded values; any loaded values
    // beyond that count are not carried over.
    ParameterValues values{};
    std::copy_n(load.values.begin(), values.size(), values.begin());
    return {{}, values, {}, {}};
}

// Builds the user's text from the loader's own text plus the path and a detail for each problem;
// None falls out of the switch and yields an empty string.
QString imageProblemWords(const ImageLoad& load, const QString& path)
{
    switch (load.problem) {
    case ImageProblem::None: break;
    case ImageProblem::WrongExtension:
        return QStringLiteral("%1 (%2: a firmware image ends in .BIN)").arg(load.text(), path);
    case ImageProblem::Unreadable:
        return QStringLiteral("%1 (%2: %3)").arg(load.text(), path, load.error);
    case ImageProblem::TooLarge:
        return QStringLiteral("%1 (%2)").arg(load.text(), path);
    case ImageProblem::TooSmall:
        // For TooSmall the size comes from the loaded image when there is one, and is reported as
        // 0 when the load holds none.
        return QStringLiteral("%1 (%2 holds %3 bytes; an image has at least 64)")
            .arg(load.text(), path)
            .arg(load.image ? load.image->size() : 0);
    }
    return {};
}

// Any problem other than None refuses the command for every target; on success the loader's shared
// image is handed on as it is.
CommandInput loadImage(const QString& path)
{
    const ImageLoad load = loadImageForDownload(path);
    if (load.problem != ImageProblem::None)
        return {imageProblemWords(load, path), {}, {}, {}};
    return {{}, {}, load.image, {}};
}

// Where each target's backup goes, and whether it may go there.
CommandInput backupTargets(const CommandSpec& command, const std::vector<Target>& targets)
{
    // Every target gets an entry, even one whose folder is refused, so that only that target
    // fails. The command-wide problem stays empty here.
    CommandInput input;
    for (const Target& target : targets) {
        TargetBackup entry;
        // DIR joined with the target's file tag: DIR "site" and tag "lab-1" give "site/lab-1".
        entry.folder = QDir(command.file).filePath(target.fileTag());
        const BackupFolderWrite check = checkBackupTarget(entry.folder, command.force);
        // Only an existing backup in the way gets the hint about --force; any other refusal passes
        // the checker's error on unchanged.
        if (check.problem == BackupFolderWrite::Problem::TargetExists)
            entry.problem = check.error + QStringLiteral(": give --force to replace it");
        else if (!check.ok())
            entry.problem = check.error;
        // emplace does not replace an entry already stored under the same target name.
        input.backups.emplace(target.name(), entry);
    }
    return input;
}

// The backup that was read is copied into a shared const object, so several targets can hold the
// same one. On failure the pointer is null and the problem is the reader's error.
TargetBackup readBackup(const QString& folder)
{
    const BackupFolderRead read = readBackupFolder(folder);
    if (!read.backup)
        return {folder, nullptr, read.error};
    return {folder, std::make_shared<const Backup>(*read.backup), {}};
}

// One backup for every target, or one per target from a site folder.
CommandInput backupsToUse(const CommandSpec& command, const std::vector<Target>& targets)
{
    CommandInput input;
    // DIR that is itself a backup is read once, and that one TargetBackup, including its problem,
    // goes to every target. A failed read is also made the command-wide problem, so no target
    // runs.
    if (holdsBackup(command.file)) {
        const TargetBackup shared = readBackup(command.file);
        if (!shared.problem.isEmpty())
            input.problem = shared.problem;
        for (const Target& target : targets)
            input.backups.emplace(target.name(), shared);
        return input;
    }
    // Otherwise DIR must be a folder of per-target backups; a missing DIR fails the whole command.
    if (!QFileInfo(command.file).isDir()) {
        input.problem = QStringLiteral("%1 is no backup folder: no such folder").arg(command.file);
        return input;
    }
    // Each target looks in its own file-tag subfolder. A missing backup or a failed read fails
    // that target alone, and the message names both manifest paths that were tried.
    for (const Target& target : targets) {
        const QString folder = QDir(command.file).filePath(target.fileTag());
        if (holdsBackup(folder))
            input.backups.emplace(target.name(), readBackup(folder));
        else
            input.backups.emplace(target.name(),
                                  TargetBackup{folder, nullptr,
                                               QStringLiteral("%1 holds no backup for %2: neither %3 nor %4 exists")
                                                   .arg(command.file, target.name(),
                                                        QDir(command.file).filePath(ManifestFileName),
                                                        QDir(folder).filePath(ManifestFileName))});
    }
    return input;
}

}  // namespace

// Info, Read and the profile commands read nothing from disk and get a default input with no
// problem. With no targets given, the backup kinds return an empty map.
CommandInput loadCommandInput(const CommandSpec& command, const std::vector<Target>& targets)
{
    switch (command.kind) {
    case CommandKind::Write: return loadSettings(command.file);
    case CommandKind::Flash: return loadImage(command.file);
    case CommandKind::Backup: return backupTargets(command, targets);
    case CommandKind::Restore:
    case CommandKind::Compare: return backupsToUse(command, targets);
    case CommandKind::Info:
    case CommandKind::Read:
    case CommandKind::ProfileLoad:
    case CommandKind::ProfileSave: break;
    }
    return {};
}

}  // namespace korvane::cli
