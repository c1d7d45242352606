#pragma once
// What a command takes from disk, read once for all targets before any link opens:
// the settings file of write, the firmware image of flash, the backups of restore
// and compare (each checked whole, every hash), and for backup where each target's
// backup goes. When it cannot be had, every target fails with the same words and no
// link is opened; a backup that one target cannot have fails that target alone.
//
// restore and compare take DIR as one backup (it holds manifest.json), used for
// every target, or as a site folder holding one backup per target, in the folder
// named by the target's file tag (Target::fileTag), where backup puts it.

#include "cli/CommandLine.h"
#include "core/backup/Backup.h"
#include "core/firmware/FirmwareImage.h"
#include "core/params/ParameterSet.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace korvane::cli {

// One target's backup.
struct TargetBackup {
    QString folder;                         // backup: where it goes; restore, compare: where it was read
    std::shared_ptr<const Backup> backup;   // restore, compare
    QString problem;                        // non-empty: why this target cannot run
};

struct CommandInput {
    QString problem;                               // non-empty: why the command cannot run
    std::optional<ParameterValues> settings;       // write: the 22 values of the file
    std::shared_ptr<const FirmwareImage> image;    // flash
    std::map<QString, TargetBackup> backups;       // backup, restore, compare: by target name
};

CommandInput loadCommandInput(const CommandSpec& command, const std::vector<Target>& targets = {});

}  // namespace korvane::cli
