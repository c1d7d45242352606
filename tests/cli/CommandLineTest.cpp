// The command line: what a valid one asks for, the words for a wrong one, the
// targets file, and where a read puts each target's values.

#include "cli/CommandLine.h"
#include "cli/OutputFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvane::cli {
namespace {

// Splits the line on single spaces and drops empty pieces, so doubled spaces give no empty
// arguments. Nothing is unquoted, so no case here can hold an argument that contains a space.
ParsedCommandLine parse(const QString& line)
{
    return parseCommandLine(line.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

// Keeps the targets' order, so the targets a line names can be compared in order as a plain string
// list.
QStringList names(const std::vector<Target>& targets)
{
    QStringList list;
    for (const Target& target : targets)
        list << target.name();
    return list;
}

// Each line must parse as Run. Fields the line does not set are expected to keep their defaults of
// 0, an empty file and false.
TEST(CommandLine, ValidLinesGiveTheirTargetsAndCommand)
{
    // A host without a port gets port 7. Options may come before or after the command, as "--opt
    // value" or "--opt=value". A bare --usb names no node. After "--", a word starting with '-' is
    // taken as the file.
    const struct {
        const char* line;
        QStringList targets;
        CommandKind kind;
        int slot;
        int profile;
        const char* file;
        bool verify;
    } cases[] = {
        {"--tcp 127.0.0.1 info", {"tcp 127.0.0.1:7"}, CommandKind::Info, 0, 0, "", false},
        {"--tcp=127.0.0.1:7001 --serial /dev/ttyUSB0 read --slot 10", {"tcp 127.0.0.1:7001", "serial /dev/ttyUSB0"},
         CommandKind::Read, 10, 0, "", false},
        {"write site.ZLT --slot=1 --usb=/dev/hidraw3 --verify", {"usb /dev/hidraw3"}, CommandKind::Write, 1, 0,
         "site.ZLT", true},
        {"--usb profile load 5", {"usb"}, CommandKind::ProfileLoad, 0, 5, "", false},
        {"--tcp 127.0.0.1 profile save 1", {"tcp 127.0.0.1:7"}, CommandKind::ProfileSave, 0, 1, "", false},
        {"--tcp 127.0.0.1 flash -- -odd-name.BIN", {"tcp 127.0.0.1:7"}, CommandKind::Flash, 0, 0, "-odd-name.BIN",
         false},
    };
    // The trace tags each failure with its line, since every case shares the same checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ParsedCommandLine parsed = parse(QString::fromLatin1(c.line));
        // ASSERT leaves the whole test, not just this case, because the checks below read an
        // invocation that a failed parse leaves meaningless.
        ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Run) << parsed.error.toStdString();
        const Invocation& run = parsed.invocation;
        EXPECT_EQ(names(run.targets), c.targets);
        EXPECT_EQ(run.command.kind, c.kind);
        EXPECT_EQ(run.command.slot, c.slot);
        EXPECT_EQ(run.command.profile, c.profile);
        EXPECT_EQ(run.command.file, QString::fromLatin1(c.file));
        EXPECT_EQ(run.command.verify, c.verify);
    }
}

// Each line must be a usage error whose message contains the key phrase. Only the phrase is
// pinned, so the rest of the wording may change without breaking the test.
TEST(CommandLine, MistakesAreUsageErrorsThatSayWhatIsWrong)
{
    // The port is checked at both ends (0 and 70000), and IPv6 is refused. A slot is 1..10 and a
    // profile is 1..5. An option given with a command it does not belong to is refused, and so is
    // a target given twice. Two USB targets must name their nodes. Several targets with one -o
    // file need {target} in it. "/dev/pts/3" and "/dev/pts_3" would share the backup folder pts_3.
    const struct {
        const char* line;
        const char* words;
    } cases[] = {
        {"--tcp 127.0.0.1", "no command given"},
        {"info", "no target given"},
        {"--tcp 127.0.0.1 fly", "unknown command fly"},
        {"--tcp 127.0.0.1 --fast info", "unknown option --fast"},
        {"--tcp 127.0.0.1:0 info", "the port must be a number 1..65535"},
        {"--tcp 127.0.0.1:70000 info", "the port must be a number 1..65535"},
        {"--tcp :7 info", "a host is needed"},
        {"--tcp fe80::1 info", "only IPv4 addresses and host names"},
        {"--tcp", "--tcp needs a value"},
        {"--tcp 127.0.0.1 read", "read needs --slot N"},
        {"--tcp 127.0.0.1 read --slot 0", "a memory slot is 1..10"},
        {"--tcp 127.0.0.1 write --slot 2", "usage: write --slot N FILE"},
        {"--tcp 127.0.0.1 info --slot 2", "--slot belongs to read and write"},
        {"--tcp 127.0.0.1 write --slot 2 a.ZLT -o b.ZLT", "-o belongs to read"},
        {"--tcp 127.0.0.1 read --slot 2 --verify", "--verify belongs to write"},
        {"--tcp 127.0.0.1 profile load 6", "a profile is 1..5"},
        {"--tcp 127.0.0.1 profile wipe 2", "say load or save"},
        {"--tcp 127.0.0.1 flash", "usage: flash IMAGE"},
        {"--tcp 127.0.0.1 backup", "usage: backup DIR"},
        {"--tcp 127.0.0.1 compare a b", "usage: compare DIR"},
        {"--tcp 127.0.0.1 compare site --force", "--force belongs to backup and restore"},
        {"--tcp 127.0.0.1 --force info", "--force belongs to backup and restore"},
        {"--serial /dev/pts/3 --serial /dev/pts_3 backup site", "would share the backup folder pts_3"},
        {"--tcp 127.0.0.1 --json=yes info", "--json takes no value"},
        {"--tcp 127.0.0.1 --tcp 127.0.0.1:7 info", "target tcp 127.0.0.1:7 is given twice"},
        {"--usb --usb info", "name each processor's node with --usb=/dev/hidrawN"},
        {"--tcp 127.0.0.1 --tcp 127.0.0.2 read --slot 1 -o out.ZLT", "put {target} in it"},
        {"--targets /nonexistent/site.txt info", "cannot read the targets file /nonexistent/site.txt"},
        // One value for the whole run, given twice: neither is taken.
        {"--tcp 127.0.0.1 read --slot 3 --slot 4", "--slot is given twice"},
        {"--tcp 127.0.0.1 read --slot 3 -o a.ZLT --output=b.ZLT", "-o is given twice"},
        {"--trace a.trace --tcp 127.0.0.1 --trace b.trace info", "--trace is given twice"},
        {"-q --tcp 127.0.0.1 -v info", "-q/--quiet and -v/--verbose cannot be given together"},
        {"--tcp 127.0.0.1 --verbose=2 info", "--verbose takes no value"},
    };
    // EXPECT rather than ASSERT, so every case is checked and each failing line is reported.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ParsedCommandLine parsed = parse(QString::fromLatin1(c.line));
        EXPECT_EQ(parsed.action, ParsedCommandLine::Action::UsageError);
        EXPECT_TRUE(parsed.error.contains(QLatin1String(c.words))) << parsed.error.toStdString();
    }
}

// With neither flag the run is Normal. Repeating -q or mixing it with --quiet stays Quiet. Giving
// -q with -v is a usage error, checked in the table above.
TEST(CommandLine, QuietAndVerboseSetHowMuchARunTells)
{
    const struct {
        const char* line;
        Verbosity verbosity;
    } cases[] = {
        {"--tcp 127.0.0.1 info", Verbosity::Normal},
        {"-q --tcp 127.0.0.1 info", Verbosity::Quiet},
        {"--tcp 127.0.0.1 info --quiet -q", Verbosity::Quiet},
        {"-v --tcp 127.0.0.1 info", Verbosity::Verbose},
        {"--tcp 127.0.0.1 --verbose info", Verbosity::Verbose},
    };
    for (const auto& c : cases) {
        const ParsedCommandLine parsed = parse(QString::fromLatin1(c.line));
        ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Run) << c.line << ": " << parsed.error.toStdString();
        EXPECT_EQ(parsed.invocation.verbosity, c.verbosity) << c.line;
    }
}

// Flags such as --json and --verify may be repeated and still mean the same. Options that carry
// one value, like --slot, are refused when given twice.
TEST(CommandLine, FlagsAndTargetsMayBeRepeated)
{
    const ParsedCommandLine parsed = parse("--json --tcp 127.0.0.1 --json write --verify --slot 1 a.ZLT --verify");
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Run) << parsed.error.toStdString();
    EXPECT_TRUE(parsed.invocation.json);
    EXPECT_TRUE(parsed.invocation.command.verify);
}

// "fly -h" shows help even though "fly" is an unknown command. So help is chosen before the
// command is checked.
TEST(CommandLine, HelpAndVersionWinOverEverythingElse)
{
    EXPECT_EQ(parse("--tcp 127.0.0.1 read --help").action, ParsedCommandLine::Action::ShowHelp);
    EXPECT_EQ(parse("fly -h").action, ParsedCommandLine::Action::ShowHelp);
    EXPECT_EQ(parse("--version").action, ParsedCommandLine::Action::ShowVersion);
}

// Comment lines starting with '#', blank lines and leading spaces are skipped. A bare address
// becomes a TCP target on port 7, and "usb" alone is a USB target without a node.
TEST(TargetsFile, LinesNameTargetsAsTheToolNamesThemAndABadLineIsNamedByItsNumber)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("site.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# hall A\n127.0.0.1\n  tcp 127.0.0.2:7002\nserial /dev/ttyS1\n\nusb\nusb /dev/hidraw1\n");
    file.close();
    const TargetsFile read = readTargetsFile(path);
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    EXPECT_EQ(names(read.targets), (QStringList{"tcp 127.0.0.1:7", "tcp 127.0.0.2:7002", "serial /dev/ttyS1", "usb",
                                                "usb /dev/hidraw1"}));

    // The file is rewritten with a bad second line. The error is then expected in the form
    // "PATH:2: 'line' names no target".
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("127.0.0.1\nmodem /dev/ttyS0\n");
    file.close();
    EXPECT_TRUE(readTargetsFile(path).error.startsWith(path + ":2: 'modem /dev/ttyS0' names no target"));
}

TEST(TargetsFile, ABadLineIsShownQuotedWithWhatDrivesATerminalEscapedAndCut)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("site.txt");
    // 10 MiB of 'x' goes far past both the 80 characters shown and the 253-character limit on a
    // target. This checks that the error stays short whatever the input.
    const QByteArray huge(10 * 1024 * 1024, 'x');
    const struct {
        QByteArray line;
        QString error;  // how it begins after "PATH:1: "
    } cases[] = {
        {"modem \x1b]0;owned\x07\x1b[2J", R"('modem \x1b]0;owned\x07\x1b[2J' names no target)"},
        {"tcp 10.0.0.1:7\x1b[8m", R"('10.0.0.1:7\x1b[8m': the port must be a number 1..65535)"},
        {"tcp host\x1b[2Jname:7", R"('host\x1b[2Jname:7': a target holds no control characters)"},
        {"serial /dev/tty\xe2\x80\xaeS0", R"('/dev/tty\u202eS0': a target holds no control characters)"},
        {huge + " y", QLatin1Char('\'') + QString(80, QLatin1Char('x')) + "'... names no target"},
        {"tcp " + huge, QLatin1Char('\'') + QString(80, QLatin1Char('x')) +
                            "'...: longer than the 253 characters a target may have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.left(100).toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.line + "\n");
        file.close();
        const QString error = readTargetsFile(path).error;
        // The size bound holds for every case, including the 10 MiB lines.
        EXPECT_TRUE(error.startsWith(path + ":1: " + c.error)) << error.left(300).toStdString();
        EXPECT_LT(error.size(), 300);
    }
}

// With no pattern, each target gets "<tag>-slot<N>.ZLT". A TCP tag is host_port. A serial tag is
// its path after /dev/ with '/' turned into '_'. A USB target is "usb", or "usb_<node>" when a
// node is named.
TEST(OutputFiles, EachTargetGetsAFileOfItsOwnAndNoFileIsWrittenTwice)
{
    const std::vector<Target> targets = {
        {{LinkKind::Tcp, "127.0.0.1", 7}},
        {{LinkKind::Serial, "/dev/pts/3", 7}},
        {{LinkKind::Usb, "", 7}},
        {{LinkKind::Usb, "/dev/hidraw2", 7}},
    };
    const OutputFiles defaults = readOutputFiles({}, targets, 4);
    ASSERT_TRUE(defaults.error.isEmpty());
    EXPECT_EQ(defaults.paths, (std::vector<QString>{"127.0.0.1_7-slot4.ZLT", "pts_3-slot4.ZLT", "usb-slot4.ZLT",
                                                    "usb_hidraw2-slot4.ZLT"}));
    // {target} is replaced by the tag alone, with no slot added. Index 1 is the serial target,
    // giving pts_3.
    EXPECT_EQ(readOutputFiles("out/{target}.zlt", targets, 4).paths[1], "out/pts_3.zlt");
    // A pattern without {target} is used as given when there is a single target.
    EXPECT_EQ(readOutputFiles("one.ZLT", {targets[0]}, 4).paths, std::vector<QString>{"one.ZLT"});

    // Two serial paths whose tags come out the same would write one file.
    const std::vector<Target> alike = {{{LinkKind::Serial, "/dev/a/b", 7}}, {{LinkKind::Serial, "/dev/a_b", 7}}};
    // The error names both targets and the file they would both write.
    EXPECT_EQ(readOutputFiles({}, alike, 1).error, "serial /dev/a/b and serial /dev/a_b would both write a_b-slot1.ZLT");
}

}  // namespace
}  // namespace korvane::cli
