#pragma once
// The tool's command line:
//   korvane-align-cli [TARGETS] [OPTIONS] COMMAND [ARGS]
// Options may stand anywhere; the first word that is no option is the command, the
// words after it its arguments ("--" ends the options). UsageText.cpp describes
// every command and option for the user.

#include "cli/Targets.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace korvane::cli {

enum class CommandKind { Info, Read, Write, ProfileLoad, ProfileSave, Flash, Backup, Restore, Compare };

struct CommandSpec {
    CommandKind kind = CommandKind::Info;
    int slot = 0;        // read, write: memory slot 1..10
    int profile = 0;     // profile load / save: 1..5
    QString file;        // write: the settings file; flash: the firmware image; backup, restore, compare: DIR
    QString output;      // read: -o, a path or a pattern with {target} and {slot}; empty for the default
    bool verify = false; // write: read the slot back and compare
    bool force = false;  // backup: replace a backup there; restore: onto another model
};

// What the command is called on the command line: "info", "profile load"...
QString commandName(CommandKind kind);

// How much a run tells on the terminal: Quiet only failures and the summary,
// Verbose also every frame and packet as the trace writes them.
enum class Verbosity { Quiet, Normal, Verbose };

struct Invocation {
    std::vector<Target> targets;
    CommandSpec command;
    bool json = false;
    Verbosity verbosity = Verbosity::Normal;
    QString tracePath;  // empty: no trace
    // read: the file each target's values go to, in the order of targets.
    std::vector<QString> outputFiles;
};

struct ParsedCommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, UsageError };
    Action action = Action::UsageError;
    Invocation invocation;
    QString error;  // UsageError: what is wrong, in one line
};

// arguments: without the program's name. Reads the targets files it names.
ParsedCommandLine parseCommandLine(const QStringList& arguments);

}  // namespace korvane::cli
