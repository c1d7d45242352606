#pragma once
// A backup on disk: one folder holding the ten slots as settings files (the 104-byte
// format Load Setting opens) and manifest.json, which records the tool's version,
// the date and time, the link, the device as the model query found it, and each
// file's SHA-256.
//
// Writing never leaves half a backup: the files go into a new folder beside the
// target (".<name>.partial-XXXXXX"), each through the safe file writer, and that
// folder is renamed into place only once everything is written. A target that
// exists is replaced only when asked to (an empty folder, as a folder dialog may
// have just made, counts as free); the old folder is moved aside first and removed
// only after the new one is in place.
//
// Reading checks everything before anyone uses the values: the manifest's shape,
// the fixed file names, each file's size and its SHA-256 against the manifest.
//
// Threading: no state; any thread.

#include "core/backup/Backup.h"

#include <QString>

#include <optional>

namespace korvane {

struct BackupFolderWrite {
    enum class Problem { None, TargetExists, Failed };
    Problem problem = Problem::None;
    QString error;  // what went wrong, in words
    bool ok() const { return problem == Problem::None; }
};

// Whether a backup may be written at folder now: nothing stands there, an empty
// folder does, or replace is set and a folder does. For checks before any slot is read;
// writeBackupFolder checks again.
BackupFolderWrite checkBackupTarget(const QString& folder, bool replace);

// Writes backup into folder as described above.
BackupFolderWrite writeBackupFolder(const QString& folder, const Backup& backup, bool replace);

struct BackupFolderRead {
    std::optional<Backup> backup;  // set when the folder holds a whole, unchanged backup
    QString error;                 // otherwise why not
};

BackupFolderRead readBackupFolder(const QString& folder);

// Whether folder holds a manifest (a backup, as opposed to a folder of backups).
bool holdsBackup(const QString& folder);

// The manifest as written to manifest.json, and read back.
QByteArray manifestJson(const BackupManifest& manifest);
std::optional<BackupManifest> parseManifest(const QByteArray& json, QString& error);

}  // namespace korvane
