#pragma once
// The window's own command-line options: --trace FILE, --help and --version. Qt's
// options (-platform, -style, ...) are taken by QApplication before these are read.

#include <QString>
#include <QStringList>

namespace korvane {

struct ProgramOptions {
    enum class Action { Run, ShowHelp, ShowVersion, UsageError };
    Action action = Action::Run;
    // Where every frame and packet goes, one line each; empty for no trace.
    QString tracePath;
    // UsageError: what is wrong, in words.
    QString error;
};

// Reads the arguments after the program name. --help (-h) or --version anywhere wins
// over everything else, so they work before the display is opened, whatever else the
// line holds.
ProgramOptions parseProgramOptions(const QStringList& arguments);

// The texts of --help and --version, each ending in a line end.
QString programHelpText();
QString programVersionText();

// The words for a trace file that cannot be written, at the start or later.
QString traceFileErrorText(const QString& path, const QString& message);

}  // namespace korvane
