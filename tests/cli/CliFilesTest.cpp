// The command-line tool and the files it reads and writes: a settings file or image
// that is no regular file is refused without waiting on it, a huge settings file is
// read as far as the format goes, an output that is no regular file is refused
// before any link opens, "-o -" puts the file on standard output, and a full disk
// fails the target (keeping the old file) or, for a trace, the run after its work.

#include "CliFixture.h"

#include "core/files/SettingsCodec.h"
#include "support/core/FullDisk.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace korvane::test {
namespace {

using procsim::Simulator;

QByteArray settingsBytes(const ParameterValues& values)
{
    SettingsValues settings{};
    std::copy(values.begin(), values.end(), settings.begin());
    const auto bytes = encodeSettings(settings);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

class CliFiles : public CliFixture {
protected:
    bool makeFifo(const QString& name) { return ::mkfifo(QFile::encodeName(path(name)).constData(), 0600) == 0; }
    // A copy of the null device of the test's own (root only): harmless even if it were
    // read or written.
    bool makeDevice(const QString& name)
    {
        return ::mknod(QFile::encodeName(path(name)).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    }
    std::filesystem::file_type kindOf(const QString& name) const
    {
        return std::filesystem::symlink_status(path(name).toStdString()).type();
    }
};

// The tool would hang in open() on a FIFO: each run must end well within its time-out.
TEST_F(CliFiles, InputsThatAreNoRegularFileAreRefusedWithoutWaitingOrAnyLink)
{
    ASSERT_TRUE(makeFifo("pipe.ZLT"));
    ASSERT_TRUE(makeFifo("pipe.BIN"));
    struct Case {
        QStringList command;
        const char* words;
    };
    std::vector<Case> cases = {
        {{"write", "--slot", "1", "pipe.ZLT"}, "cannot read the settings file pipe.ZLT: Not a regular file (named pipe)"},
        {{"flash", "pipe.BIN"}, "Failed to load  File !!! (pipe.BIN: Not a regular file (named pipe))"},
    };
    if (makeDevice("zero.ZLT"))
        cases.push_back({{"write", "--slot", "1", "zero.ZLT"},
                         "cannot read the settings file zero.ZLT: Not a regular file (character device)"});
    Simulator sim;
    const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const CliRun run = runCli(QStringList{"--json", "--tcp", tcpArgument(port)} + c.command, 20000);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        const QJsonObject result = run.result(tcpName(port));
        EXPECT_EQ(result.value("error").toString(), "input-refused");
        EXPECT_EQ(result.value("message").toString(), QString::fromLatin1(c.words));
    }
    EXPECT_EQ(sim.connections(), 0);
}

// Whether this build runs under a sanitizer, which reserves far more address
// space than any limit a test could set.
constexpr bool Sanitized()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// A settings file of 3 GiB (sparse: it takes no room) whose first 104 bytes are a
// settings file writes those values, reading no more of it: the tool runs with
// 1 GiB of address space, where reading the whole file cannot fit.
TEST_F(CliFiles, AHugeSettingsFileIsReadOnlyAsFarAsTheFormatGoes)
{
    writeSettings("huge.ZLT", SetA);
    std::filesystem::resize_file(path("huge.ZLT").toStdString(), std::uintmax_t(3) << 30);
    if (!Sanitized()) {
        process.setChildProcessModifier([] {
            const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
            ::setrlimit(RLIMIT_AS, &limit);
        });
    }
    Simulator sim;
    const CliRun run = runCli({"--tcp", tcpArgument(sim.listenTcp(0, "127.0.0.1")), "write", "--slot", "2", "huge.ZLT"},
                              20000);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const ParameterValues stored = storedValues(sim, 'B');
    EXPECT_TRUE(std::equal(SetA.begin(), SetA.begin() + param::LR, stored.begin()));
}

// "-o /dev/full" as root replaced the device with a file. Any output that is no
// regular file is refused before the link opens and stays what it was.
TEST_F(CliFiles, AnOutputThatIsNoRegularFileIsRefusedBeforeTheLinkOpens)
{
    ASSERT_TRUE(makeFifo("pipe.ZLT"));
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder.ZLT"));
    struct Case {
        const char* name;
        std::filesystem::file_type kind;
        const char* words;
    };
    std::vector<Case> cases = {
        {"pipe.ZLT", std::filesystem::file_type::fifo, "cannot write pipe.ZLT: Not a regular file (named pipe)"},
        {"folder.ZLT", std::filesystem::file_type::directory, "cannot write folder.ZLT: Is a directory"},
    };
    if (makeDevice("full.ZLT"))
        cases.push_back({"full.ZLT", std::filesystem::file_type::character,
                         "cannot write full.ZLT: Not a regular file (character device)"});
    Simulator sim;
    const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = runCli({"--json", "--tcp", tcpArgument(port), "read", "--slot", "1", "-o", c.name}, 20000);
        EXPECT_EQ(run.exitCode, 1);
        const QJsonObject result = run.result(tcpName(port));
        EXPECT_EQ(result.value("error").toString(), "output-failed");
        EXPECT_EQ(result.value("message").toString(), QString::fromLatin1(c.words));
        EXPECT_EQ(kindOf(c.name), c.kind);
    }
    EXPECT_EQ(sim.connections(), 0);
}

// "-o -": the 104 bytes on standard output, the report (terminal lines or JSON) on
// standard error.
TEST_F(CliFiles, ReadToStandardOutputPutsTheFileThereAndTheReportOnStandardError)
{
    Simulator sim;
    storeValues(sim, 'C', SetB);
    const QString target = tcpArgument(sim.listenTcp(0, "127.0.0.1"));
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "lines");
        startCli((json ? QStringList{"--json"} : QStringList{}) +
                 QStringList{"--tcp", target, "read", "--slot", "3", "-o", "-"});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0);
        const QByteArray out = process.readAllStandardOutput();
        const QString err = QString::fromUtf8(process.readAllStandardError());
        ASSERT_EQ(out.size(), 104);
        ParameterValues expected = SetB;
        expected[param::LR] = sim.loopRange();
        expected[param::LT] = sim.loopTime();
        EXPECT_EQ(out, settingsBytes(expected));
        const QString reported = QStringLiteral("slot 3 read to standard output");
        EXPECT_TRUE(err.contains(json ? QStringLiteral("\"message\":\"%1\"").arg(reported) : reported))
            << err.toStdString();
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty()) << "no file named -";
    }
}

// The field's fault: "read -o site.ZLT" on a full disk said "ok" and left an empty
// file. Now that target fails, naming the system's words, and the old file stays.
TEST_F(CliFiles, ReadOntoAFullDiskFailsTheTargetAndKeepsTheOldFile)
{
    FullDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    const QString site = disk.path(QStringLiteral("site.ZLT"));
    {
        QFile old(site);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(settingsBytes(SetA));
    }
    ASSERT_TRUE(disk.fill());
    Simulator sim;
    storeValues(sim, 'C', SetB);
    const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");

    const CliRun run = runCli({"--json", "--tcp", tcpArgument(port), "read", "--slot", "3", "-o", site});
    EXPECT_EQ(run.exitCode, 1);
    const QJsonObject result = run.result(tcpName(port));
    EXPECT_EQ(result.value("error").toString(), "output-failed");
    EXPECT_EQ(result.value("message").toString(), QStringLiteral("cannot write %1: No space left on device").arg(site));
    QFile kept(site);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), settingsBytes(SetA));
    EXPECT_EQ(QDir(QFileInfo(site).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".filler", "site.ZLT"}));
}

// A trace that cannot be written: the run still does its work, then says so and
// exits with 1.
TEST_F(CliFiles, ATraceOnAFullDiskFailsTheRunAfterItsWork)
{
    FullDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    ASSERT_TRUE(disk.fill());
    const QString trace = disk.path(QStringLiteral("run.trace"));
    Simulator sim;
    const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");

    const CliRun run = runCli({"--json", "--trace", trace, "--tcp", tcpArgument(port), "profile", "load", "2"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.result(tcpName(port)).value("ok").toBool()) << run.out.toStdString();
    EXPECT_EQ(sim.frames().size(), 3u) << "the work is done";
    EXPECT_EQ(run.err, QStringLiteral("korvane-align-cli: the trace file %1 could not be written: No space left on "
                                      "device\n")
                           .arg(trace));
}

}  // namespace
}  // namespace korvane::test
