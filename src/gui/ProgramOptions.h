#pragma once
// The window's own command-line options: --trace FILE, --remote ADDRESS:PORT, --help
// and --version. Qt's
// options (-platform, -style, ...) are taken by QApplication before these are read.

#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

struct ProgramOptions {
    enum class Action { Run, ShowHelp, ShowVersion, UsageError };
    Action action = Action::Run;
    // Where every frame and packet goes, one line each; empty for no trace.
    QString tracePath;
    // Remote control switched on at the start, listening on this address and port
    // (0: a free one); nothing when not asked for.
    struct Remote {
        // In its usual written form ("192.168.1.20", "::1").
        QString address;
        quint16 port = 0;
    };
    std::optional<Remote> remote;
    // UsageError: what is wrong, in words.
    QString error;
};

// Reads the arguments after the program name. --help (-h) or --version anywhere wins
// over everything else, so they work before the display is opened, whatever else the
// line holds.
ProgramOptions parseProgramOptions(const QStringList& arguments);

// "ADDRESS:PORT" ("[ADDRESS]:PORT" for IPv6) of --remote: one address, never a
// wildcard, and a port 0..65535; nothing when text is no such thing.
std::optional<ProgramOptions::Remote> parseRemoteAddress(const QString& text);

// The texts of --help and --version, each ending in a line end.
QString programHelpText();
QString programVersionText();

// The words for a trace file that cannot be written, at the start or later.
QString traceFileErrorText(const QString& path, const QString& message);

}  // namespace korvane
