#include "gui/ProgramOptions.h"

#include "core/texts/ProgramVersion.h"

namespace korvane {

ProgramOptions parseProgramOptions(const QStringList& arguments)
{
    ProgramOptions options;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            options.action = ProgramOptions::Action::ShowHelp;
            return options;
        }
        if (argument == QLatin1String("--version") && options.action != ProgramOptions::Action::ShowHelp)
            options.action = ProgramOptions::Action::ShowVersion;
    }
    if (options.action == ProgramOptions::Action::ShowVersion)
        return options;

    const auto usageError = [](const QString& error) {
        ProgramOptions wrong;
        wrong.action = ProgramOptions::Action::UsageError;
        wrong.error = error;
        return wrong;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--trace") || argument.startsWith(QLatin1String("--trace="))) {
            QString path;
            if (argument.startsWith(QLatin1String("--trace=")))
                path = argument.mid(qsizetype(sizeof("--trace=") - 1));
            else if (i + 1 < arguments.size())
                path = arguments[++i];
            if (path.isEmpty())
                return usageError(QStringLiteral("--trace needs a file name"));
            options.tracePath = path;
        } else if (argument.startsWith(QLatin1Char('-'))) {
            return usageError(QStringLiteral("unknown option %1").arg(argument));
        } else {
            return usageError(QStringLiteral("unexpected argument %1").arg(argument));
        }
    }
    return options;
}

QString programHelpText()
{
    return QStringLiteral(R"(usage: korvane-align [--trace FILE] [QT OPTIONS]

Opens the alignment window of a video processor with four display outputs,
which it reaches over a serial port, USB or TCP. For scripts and for many
processors at once there is korvane-align-cli.

Options:
  --trace FILE          writes every frame and packet sent and received to FILE,
                        one line each: monotonic seconds, send or recv, the
                        link, frame or packet, and the bytes; FILE is emptied
                        first. A file that cannot be written ends the program
                        before the window opens, with exit status 2
                          korvane-align --trace run.log
  -h, --help            this text
  --version             the version

The options of the Qt toolkit apply as well, such as -platform offscreen or
-style fusion.
)");
}

QString programVersionText()
{
    return QStringLiteral("korvane-align %1\n").arg(QLatin1String(ProgramVersionText));
}

QString traceFileErrorText(const QString& path, const QString& message)
{
    return QStringLiteral("Cannot write the trace file %1: %2").arg(path, message);
}

}  // namespace korvane
