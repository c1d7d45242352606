/*
 * Turns the window's command-line arguments into a ProgramOptions in two passes. The first pass
 * looks only for help and version. The second reads --trace and --remote and rejects anything
 * else. parseRemoteAddress splits and checks the --remote value, and the other functions build the
 * fixed texts for --help, --version and a trace file that cannot be written.
 */
#include "gui/ProgramOptions.h"

#include "core/link/IpAddress.h"
#include "core/texts/ProgramVersion.h"

namespace korvane {

ProgramOptions parseProgramOptions(const QStringList& arguments)
{
    ProgramOptions options;
    // First pass: -h or --help returns at once, so it wins over an earlier --version and over a
    // wrong option anywhere on the line.
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            options.action = ProgramOptions::Action::ShowHelp;
            return options;
        }
        if (argument == QLatin1String("--version") && options.action != ProgramOptions::Action::ShowHelp)
            options.action = ProgramOptions::Action::ShowVersion;
    }
    // --version also wins over every other argument, because this returns before the second pass
    // can reject, say, an unknown option.
    if (options.action == ProgramOptions::Action::ShowVersion)
        return options;

    // A usage error throws away whatever was already parsed; only action and error are set.
    const auto usageError = [](const QString& error) {
        ProgramOptions wrong;
        wrong.action = ProgramOptions::Action::UsageError;
        wrong.error = error;
        return wrong;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Takes both the joined form --trace=FILE and the split form --trace FILE; the split form
        // uses up the next argument by advancing i. A later --trace replaces an earlier one.
        if (argument == QLatin1String("--trace") || argument.startsWith(QLatin1String("--trace="))) {
            QString path;
            // sizeof counts the literal's closing null, so the minus one gives the prefix length
            // 8: --trace=run.log yields run.log.
            if (argument.startsWith(QLatin1String("--trace=")))
                path = argument.mid(qsizetype(sizeof("--trace=") - 1));
            else if (i + 1 < arguments.size())
                path = arguments[++i];
            // An empty path comes from --trace= with nothing after it, or from --trace as the last
            // argument.
            if (path.isEmpty())
                return usageError(QStringLiteral("--trace needs a file name"));
            options.tracePath = path;
        } else if (argument == QLatin1String("--remote") || argument.startsWith(QLatin1String("--remote="))) {
            QString text;
            if (argument.startsWith(QLatin1String("--remote=")))
                text = argument.mid(qsizetype(sizeof("--remote=") - 1));
            else if (i + 1 < arguments.size())
                text = arguments[++i];
            if (text.isEmpty())
                return usageError(QStringLiteral("--remote needs ADDRESS:PORT"));
            options.remote = parseRemoteAddress(text);
            if (!options.remote)
                return usageError(QStringLiteral("--remote %1: give one address of this machine and a port, as "
                                                 "127.0.0.1:8731 (never 0.0.0.0)")
                                      .arg(text));
        } else if (argument.startsWith(QLatin1Char('-'))) {
            return usageError(QStringLiteral("unknown option %1").arg(argument));
        } else {
            return usageError(QStringLiteral("unexpected argument %1").arg(argument));
        }
    }
    return options;
}

std::optional<ProgramOptions::Remote> parseRemoteAddress(const QString& text)
{
    // The last colon splits off the port, so an IPv6 host keeps its own colons: [::1]:8731 gives
    // host [::1] and port 8731. No colon (-1) or an empty host (0) is refused.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const QString portText = text.mid(colon + 1);
    // The port must be non-empty and all digits, so signs and spaces never reach toUInt; 70000
    // passes this check but fails the range test below.
    bool ok = !portText.isEmpty();
    for (QChar c : portText)
        ok = ok && c.isDigit();
    const uint port = ok ? portText.toUInt(&ok) : 0;
    // ipAddressText turns the host into its usual written form. A wildcard address is refused even
    // with a valid port.
    const std::optional<std::string> address = ipAddressText(host.toStdString());
    if (!ok || port > 65535 || !address || isWildcardAddress(*address))
        return std::nullopt;
    return ProgramOptions::Remote{QString::fromStdString(*address), quint16(port)};
}

QString programHelpText()
{
    return QStringLiteral(R"(usage: korvane-align [--trace FILE] [--remote ADDRESS:PORT] [QT OPTIONS]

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
  --remote ADDRESS:PORT switches remote control on at the start, listening on
                        ADDRESS (one address of this machine) and PORT (0: a
                        free one), and prints the address to open, token
                        included, as one line "remote: http://..."
                          korvane-align --remote 192.168.1.20:8731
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
