// The window's command line: what it asks for, the words for a wrong one, and the
// program itself answering --help, --version, a usage error and a start with a trace.

#include "gui/ProgramOptions.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvane {
namespace {

using Action = ProgramOptions::Action;

// Turns a test line into the argument list the parser takes, with no program name in front.
ProgramOptions parse(const char* line)
{
    // The line is split on single spaces and empty pieces are dropped, so "" gives an empty list.
    // No row can hold an argument that contains a space.
    return parseProgramOptions(QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

// The rows show that the last --trace wins. They also show that a help or version answer leaves
// the trace path empty, and that "-platform offscreen" is passed over rather than rejected as an
// unexpected argument.
TEST(ProgramOptions, LinesGiveTheirActionTraceFileOrError)
{
    const struct {
        const char* line;
        Action action;
        const char* trace;
        const char* error;
    } cases[] = {
        {"", Action::Run, "", ""},
        {"--trace run.log", Action::Run, "run.log", ""},
        {"--trace=/tmp/run.log", Action::Run, "/tmp/run.log", ""},
        {"--trace first.log --trace second.log", Action::Run, "second.log", ""},
        {"--trace", Action::UsageError, "", "--trace needs a file name"},
        {"--trace=", Action::UsageError, "", "--trace needs a file name"},
        {"--fast", Action::UsageError, "", "unknown option --fast"},
        {"site.ZLT", Action::UsageError, "", "unexpected argument site.ZLT"},
        // --help and --version win wherever they stand, even after a mistake.
        {"--fast --help", Action::ShowHelp, "", ""},
        {"-h", Action::ShowHelp, "", ""},
        {"--version --help", Action::ShowHelp, "", ""},
        {"--trace run.log --version", Action::ShowVersion, "", ""},
        {"-platform offscreen --version", Action::ShowVersion, "", ""},
    };
    for (const auto& c : cases) {
        // Every row runs in one test, so each failure is tagged with its line.
        SCOPED_TRACE(c.line);
        const ProgramOptions options = parse(c.line);
        EXPECT_EQ(options.action, c.action);
        // Rows with "" expect no trace path and no error text at all.
        EXPECT_EQ(options.tracePath, QString::fromLatin1(c.trace));
        EXPECT_EQ(options.error, QString::fromLatin1(c.error));
    }
}

TEST(ProgramOptions, RemoteTakesOneAddressAndAPort)
{
    // Loopback and private addresses are accepted, and an IPv6 address in brackets comes back
    // without them. Port 0 is accepted too. The any-address forms, a missing port, a port outside
    // 0..65535 and a host name are rejected.
    const struct {
        const char* line;
        const char* address;  // empty: a usage error
        int port;
    } cases[] = {
        {"--remote 127.0.0.1:8731", "127.0.0.1", 8731},
        {"--remote=192.168.1.20:0", "192.168.1.20", 0},
        {"--remote [::1]:8080", "::1", 8080},
        {"--remote 0.0.0.0:8731", "", 0},
        {"--remote [::]:8731", "", 0},
        {"--remote 127.0.0.1", "", 0},
        {"--remote 127.0.0.1:65536", "", 0},
        {"--remote 127.0.0.1:-1", "", 0},
        {"--remote phone:8731", "", 0},
        {"--remote", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ProgramOptions options = parse(c.line);
        if (!*c.address) {
            EXPECT_EQ(options.action, Action::UsageError);
            // Only the start of the error is fixed, so the wording after "--remote" can differ for
            // each reason.
            EXPECT_TRUE(options.error.startsWith(QStringLiteral("--remote"))) << options.error.toStdString();
            continue;
        }
        // A missing remote ends the whole test here, not just this row.
        ASSERT_TRUE(options.remote);
        EXPECT_EQ(options.remote->address, QString::fromLatin1(c.address));
        EXPECT_EQ(options.remote->port, c.port);
    }
    // Without --remote the optional stays empty.
    EXPECT_FALSE(parse("").remote);
}

// The program as a user starts it, on the offscreen platform; the start with a trace
// leaves once its window is shown (ShownProbe).
TEST(ProgramOptions, TheProgramAnswersItsOptions)
{
    // The folder holds the trace file and also serves as the XDG config and runtime folder. The
    // started program therefore writes its settings there and not into the user's.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString trace = folder.filePath(QStringLiteral("run.log"));
    const struct {
        QStringList arguments;
        int exitCode;
        const char* out;  // start of standard output
        const char* err;  // start of standard error
    } cases[] = {
        {{"--help"}, 0, "usage: korvane-align [--trace FILE]", ""},
        {{"--version"}, 0, "korvane-align " KORVANE_VERSION_TEXT "\n", ""},
        {{"--fast"}, 2, "", "korvane-align: unknown option --fast\nTry 'korvane-align --help'.\n"},
        {{"-platform", "offscreen", "--trace", trace}, 0, "shown ", ""},
        {{"--remote", "0.0.0.0:8731"}, 2, "", "korvane-align: --remote 0.0.0.0:8731: give one address"},
        {{"-platform", "offscreen", "--remote", "127.0.0.1:0"}, 0, "remote: http://127.0.0.1:", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KORVANE_ALIGN_EXIT_WHEN_SHOWN"), QStringLiteral("1"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(KORVANE_ALIGN_PATH), c.arguments);
        // Waits up to 60 s; a hang fails here and ends the test.
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.exitCode);
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        const QString expectedOut = QString::fromLatin1(c.out);
        // Only the first expectedOut.size() characters are compared, so "shown " only has to lead
        // the output and an empty expectation checks nothing.
        EXPECT_EQ(out.left(expectedOut.size()), expectedOut);
        // An empty err leaves standard error unchecked.
        if (*c.err)
            EXPECT_TRUE(err.startsWith(QString::fromLatin1(c.err))) << err.toStdString();
        // Only the row that asks for port 0 gets the remote line check.
        if (c.arguments.contains(QStringLiteral("127.0.0.1:0"))) {
            // Exactly one line for the remote, the address to open with its token.
            const QStringList remoteLines = out.split(QLatin1Char('\n')).filter(QStringLiteral("remote"));
            ASSERT_EQ(remoteLines.size(), 1) << out.toStdString();
            // The pattern needs a port that does not start with 0, so the printed port is the one
            // actually taken, not the 0 that was asked for. It also needs a 32-digit lowercase hex
            // token, and nothing else may follow on the line.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^remote: http://127\\.0\\.0\\.1:[1-9][0-9]*/\\?token=[0-9a-f]{32}$"))
                            .match(remoteLines[0])
                            .hasMatch())
                << remoteLines[0].toStdString();
        }
    }
    // Opened (and emptied) at the start, before any link exists.
    EXPECT_TRUE(QFileInfo::exists(trace));
}

}  // namespace
}  // namespace korvane
