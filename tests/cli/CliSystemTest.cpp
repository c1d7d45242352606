// The command-line tool as a process against processor simulators on 127.0.0.1
// and on pseudo-terminals: each command sends exactly what the window sends for the
// same action, values travel from a processor through a file into another one,
// --verify catches a processor that holds another value, silent and refusing
// targets fail with their words while the others succeed, mistakes on the command
// line, JSON, traces, firmware downloads and the USB mode lock.

#include "CliFixture.h"

#include "core/link/UsbModeLock.h"
#include "core/link/platform/SystemTransports.h"
#include "core/texts/InterfaceTexts.h"
#include "core/texts/ProgramVersion.h"
#include "support/core/EventLoop.h"
#include "support/core/SimulatorLinks.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include <optional>
#include <random>
#include <thread>

#include <sys/resource.h>

namespace korvane::test {
namespace {

using procsim::Simulator;

// ---- Each command against the window's action

struct CommandCase {
    const char* name;
    // Tool arguments that follow the target options.
    QStringList arguments;
    // The same action in the window.
    std::function<void(WindowActions&, Simulator&)> inTheWindow;
    // Total frames each simulator must receive, including the model query's two.
    std::size_t frameCount;
    // Frames the window's end-to-end tests name, by their index.
    std::vector<std::pair<std::size_t, std::string>> known;
};

const std::vector<CommandCase>& commandCases()
{
    // Built once on first use. Each count is the model query's two frames plus the action's own,
    // e.g. 2 + 22 for a read-back and 2 + 24 for a write.
    static const std::vector<CommandCase> cases = {
        {"info", {"info"}, [](WindowActions&, Simulator&) {}, 2, {{0, "S00OPMR000"}, {1, "S00MDNR001"}}},
        {"read slot 3",
         {"read", "--slot", "3", "-o", "read.ZLT"},
         [](WindowActions& window, Simulator&) { window.readBack(3); },
         2 + 22,
         {{2, "S00XCAR000"}, {23, "S00MLTR000"}}},
        {"write slot 4",
         {"write", "--slot", "4", "set-a.ZLT"},
         [](WindowActions& window, Simulator&) { window.write(4, SetA); },
         2 + 24,
         {{2, "S00MMB+001"}, {19, "S00HRD+130"}, {24, "S00MLR+00:"}, {25, "S00MLT+450"}}},
        {"write slot 4 and verify",
         {"write", "--slot", "4", "set-a.ZLT", "--verify"},
         [](WindowActions& window, Simulator&) {
             // The window has no verify step, so its equivalent is a write followed by a read-back
             // of the same slot, 2 + 24 + 22 frames in all.
             window.write(4, SetA);
             window.readBack(4);
         },
         2 + 24 + 22,
         {{2, "S00MMB+001"}, {26, "S00XDAR000"}, {47, "S00MLTR000"}}},
        {"profile load 2",
         {"profile", "load", "2"},
         [](WindowActions& window, Simulator& sim) { window.profile(true, 2, sim); },
         3,
         {{2, "S00PFL+001"}}},
        {"profile save 5",
         {"profile", "save", "5"},
         [](WindowActions& window, Simulator& sim) { window.profile(false, 5, sim); },
         3,
         {{2, "S00PFX+004"}}},
    };
    return cases;
}

// Generous: the virtual machine that runs the USB cases is many times slower.
constexpr int LinkRunMs = 120000;

// The tool and the window each against a simulator of their own on the test's link.
class CliOverEachLink : public CliFixture, public ::testing::WithParamInterface<SimLink> {
protected:
    void SetUp() override
    {
        // Only the USB parameter goes through SKIP_WITHOUT_UHID; the TCP and pseudo-terminal runs
        // always go ahead.
        if (GetParam() == SimLink::Usb)
            SKIP_WITHOUT_UHID();
    }
    // Serves sim on this test's link: the address, and the target that names it
    // (--tcp, --serial, or --usb with the virtual device's node).
    std::pair<QStringList, LinkAddress> serve(Simulator& sim)
    {
        // Every call serves the simulator anew, so one call per simulator gives the tool and the
        // window separate endpoints.
        const LinkAddress address = serveSimulator(sim, GetParam(), transports.hidController());
        // TCP and serial return right here. USB breaks out to the return below, whose target is a
        // single joined "--usb=NODE" argument instead of two.
        switch (address.kind) {
        case LinkKind::Tcp: return {{"--tcp", tcpArgument(address.port)}, address};
        case LinkKind::Serial: return {{"--serial", address.target}, address};
        case LinkKind::Usb: break;
        }
        return {{"--usb=" + address.target}, address};
    }

    // Its HID controller is what serveSimulator uses for the USB link, so it lives as long as the
    // fixture.
    SystemTransports transports;
};

class CliCommands : public CliOverEachLink {};

TEST_P(CliCommands, EachCommandSendsWhatTheWindowSendsForTheSameAction)
{
    // Written once; the write cases name it relative to the folder the tool runs in.
    writeSettings("set-a.ZLT", SetA);
    for (const CommandCase& c : commandCases()) {
        SCOPED_TRACE(c.name);
        // Fresh simulators for each case, so every frame list starts empty.
        Simulator byTool;
        Simulator byWindow;
        const auto [target, address] = serve(byTool);
        // The link options come first and the command after them.
        const CliRun run = runCli(target + c.arguments, LinkRunMs);
        ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();

        // The window's simulator is served only after the tool has exited, so each simulator
        // records only one side's traffic.
        const LinkAddress windowAddress = serve(byWindow).second;
        WindowActions window;
        ASSERT_NO_FATAL_FAILURE(window.connect(windowAddress));
        ASSERT_NO_FATAL_FAILURE(c.inTheWindow(window, byWindow));
        window.close();

        // Byte equality alone would pass for two runs that are equally wrong. The exact counts and
        // the known texts below pin down what both sides must have sent.
        EXPECT_EQ(frameBytes(byTool), frameBytes(byWindow));
        const auto toolFrames = byTool.frames();
        const auto windowFrames = byWindow.frames();
        ASSERT_EQ(toolFrames.size(), c.frameCount);
        ASSERT_EQ(windowFrames.size(), c.frameCount);
        for (std::size_t i = 0; i < toolFrames.size(); ++i)
            EXPECT_EQ(toolFrames[i].envelope, windowFrames[i].envelope) << "envelope of frame " << i;
        // Every index in known is below frameCount, and the size was asserted above, so
        // toolFrames[index] stays in range.
        for (const auto& [index, text] : c.known)
            EXPECT_EQ(toolFrames[index].text, text) << "frame " << index;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, CliCommands, ::testing::Values(SimLink::Tcp, SimLink::Pty, SimLink::Usb),
                         simLinkTestName);

// ---- Values through files

class CliValues : public CliOverEachLink {};

TEST_P(CliValues, ReadWriteAndReadAgainCarryEveryValueThroughAFile)
{
    Simulator first;
    Simulator second;
    // Slot letters follow slot numbers: 'B' is the slot that --slot 2 reads below, and 'E' is slot
    // 5.
    storeValues(first, 'B', SetA);
    const QStringList one = serve(first).first;
    const QStringList two = serve(second).first;

    ASSERT_EQ(runCli(one + QStringList{"read", "--slot", "2", "-o", "first.ZLT"}, LinkRunMs).exitCode, 0);
    // The raw size is checked before parsing, so a file that loads but has another layout still
    // fails.
    EXPECT_EQ(fileBytes("first.ZLT").size(), 104);
    // The file holds SetA except for LR and LT, so expected takes those two from the simulator
    // instead of the set.
    ParameterValues expected = SetA;
    expected[param::LR] = first.loopRange();  // the loop values belong to no slot
    expected[param::LT] = first.loopTime();
    EXPECT_EQ(readSettings("first.ZLT"), expected);

    // The file read from the first processor goes into slot 5 of the second, which must then hold
    // exactly those values, loop values included.
    ASSERT_EQ(runCli(two + QStringList{"write", "--slot", "5", "first.ZLT"}, LinkRunMs).exitCode, 0);
    EXPECT_EQ(storedValues(second, 'E'), expected);

    ASSERT_EQ(runCli(two + QStringList{"read", "--slot", "5", "-o", "second.ZLT"}, LinkRunMs).exitCode, 0);
    // Reading slot 5 back must give the first file byte for byte.
    EXPECT_EQ(fileBytes("second.ZLT"), fileBytes("first.ZLT"));
}

INSTANTIATE_TEST_SUITE_P(Links, CliValues, ::testing::Values(SimLink::Tcp, SimLink::Pty, SimLink::Usb),
                         simLinkTestName);

class CliOverTcp : public CliFixture {};

TEST_F(CliOverTcp, ReadFromTargetsListedInAFileGivesEachItsOwnFile)
{
    Simulator first;
    Simulator second;
    storeValues(first, 'A', SetA);
    storeValues(second, 'A', SetB);
    const std::uint16_t firstPort = first.listenTcp(0, "127.0.0.1");
    const std::uint16_t secondPort = second.listenTcp(0, "127.0.0.1");
    QFile list(path("site.txt"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The list mixes a comment line, a bare address, a blank line and a "tcp"-prefixed entry
    // padded with spaces. The tool must skip the comment and the blank and trim the entry.
    list.write(QStringLiteral("# the two processors of the hall\n%1\n\n  tcp %2  \n")
                   .arg(tcpArgument(firstPort), tcpArgument(secondPort))
                   .toUtf8());
    list.close();

    // With no -o, each target's file name comes from its address with ':' turned into '_', plus
    // the slot, as the names read below show.
    const CliRun run = runCli({"--targets", "site.txt", "read", "--slot", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    const ParameterValues fromFirst = readSettings(QStringLiteral("127.0.0.1_%1-slot1.ZLT").arg(firstPort));
    const ParameterValues fromSecond = readSettings(QStringLiteral("127.0.0.1_%1-slot1.ZLT").arg(secondPort));
    // Only values before LR are compared, because the loop values are not kept per slot.
    EXPECT_TRUE(std::equal(SetA.begin(), SetA.begin() + param::LR, fromFirst.begin()));
    EXPECT_TRUE(std::equal(SetB.begin(), SetB.begin() + param::LR, fromSecond.begin()));
}

TEST_F(CliOverTcp, VerifyCatchesAProcessorThatHoldsAnotherValueThanWasWritten)
{
    writeSettings("set-a.ZLT", SetA);
    Simulator sim;
    // Slot 4 ('D') keeps 1703 for TV2's top-right X, whatever is written there.
    sim.setReplyOverride([](const procsim::Frame& request) -> std::optional<procsim::Frame> {
        // The first ten bytes of a request hold its text; the 12-character answer below adds the
        // line ending.
        const std::string text(request.begin(), request.begin() + 10);
        if (text != "S00UDBR000")
            return std::nullopt;
        // A zeroed frame is filled with the 12 characters of the answer.
        procsim::Frame reply{};
        const std::string answer = "S00UDB1703\r\n";
        std::copy(answer.begin(), answer.end(), reply.begin());
        return reply;
    });
    const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");

    const CliRun run = runCli({"--json", "--tcp", tcpArgument(port), "write", "--slot", "4", "set-a.ZLT", "--verify"});
    EXPECT_EQ(run.exitCode, 1);
    const QJsonObject result = run.result(tcpName(port));
    EXPECT_EQ(result.value("error").toString(), "verify-mismatch");
    // Only the value the override changes is reported as a mismatch; every other value read back
    // matches what was written.
    EXPECT_EQ(result.value("mismatches").toArray(),
              (QJsonArray{QJsonObject{{"value", "TRX2"}, {"written", 1702}, {"read", 1703}}}));
    EXPECT_TRUE(result.value("message").toString().contains("slot 4 holds other values than were written: TRX2 1703 "
                                                            "(written 1702)"))
        << result.value("message").toString().toStdString();
    // The count equals the write-and-verify case of the command table, so the mismatch changes
    // only the outcome, not the traffic.
    EXPECT_EQ(sim.frames().size(), 2u + 24u + 22u);  // the whole write and the whole read-back
}

TEST_F(CliOverTcp, WriteHoldsFileValuesToWhatTheProcessorTakesAsTheWindowDoes)
{
    // A single-output processor at 1280 x 720: only TV1's values are written, each
    // held to that resolution, and the verifying read-back reads only those back.
    writeSettings("set-a.ZLT", SetA);
    Simulator sim;
    // The model and resolution fields checked below show what these two settings make the
    // simulator report.
    sim.setModel(105);
    sim.setResolution(0);
    const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");

    const CliRun run = runCli({"--json", "--tcp", tcpArgument(port), "write", "--slot", "1", "set-a.ZLT", "--verify"});
    EXPECT_EQ(run.exitCode, 0);
    const QJsonObject result = run.result(tcpName(port));
    EXPECT_EQ(result.value("model").toString(), "Vela2");
    EXPECT_EQ(result.value("resolution").toString(), "1280 x 720");
    // The file's 1801 for TRX1 is above the 1280 width, so it is written as 1280, and both numbers
    // are listed under "adjusted".
    EXPECT_EQ(result.value("message").toString(),
              "slot 1 written from set-a.ZLT and verified (held to their range: TRX1 1280 for 1801)");
    EXPECT_EQ(result.value("adjusted").toArray(),
              (QJsonArray{QJsonObject{{"value", "TRX1"}, {"file", 1801}, {"written", 1280}}}));
    // Reading the simulator's store for slot 'A' shows that the held value arrived, that TV2's
    // corner stayed 0, and that a warp value within range went through unchanged.
    EXPECT_EQ(sim.corner('A', 'A', 'U'), 1280);
    EXPECT_EQ(sim.corner('A', 'B', 'X'), 0);  // TV2 untouched
    EXPECT_EQ(sim.warp('A', "HR"), SetA[param::WRH]);
}

// ---- Many targets

TEST_F(CliOverTcp, SilentAndRefusingTargetsFailWithTheirWordsAndTheOthersSucceed)
{
    writeSettings("set-b.ZLT", SetB);
    // Each simulator is held by unique_ptr, so it keeps its address while the vector grows.
    std::vector<std::unique_ptr<Simulator>> good;
    QStringList arguments = {"--json"};
    std::vector<std::uint16_t> goodPorts;
    for (int i = 0; i < 3; ++i) {
        good.push_back(std::make_unique<Simulator>());
        goodPorts.push_back(good.back()->listenTcp(0, "127.0.0.1"));
        arguments << "--tcp" << tcpArgument(goodPorts.back());
    }
    Simulator silent;         // answers nothing at all
    silent.setSilentAfter(0);
    Simulator silentLater;    // falls silent in the middle of the write
    // Silent after the model query's two frames and five more, which puts the silence in the
    // middle of the write.
    silentLater.setSilentAfter(2 + 5);
    const std::uint16_t silentPort = silent.listenTcp(0, "127.0.0.1");
    const std::uint16_t silentLaterPort = silentLater.listenTcp(0, "127.0.0.1");
    // Nothing listens on this port, so the connect is refused at once.
    const std::uint16_t refused = refusingPort();
    arguments << "--tcp" << tcpArgument(silentPort) << "--tcp" << tcpArgument(silentLaterPort) << "--tcp"
              << tcpArgument(refused) << "write" << "--slot" << "1" << "set-b.ZLT";

    const CliRun run = runCli(arguments);
    // The exit status is 1 when any target fails, even though three succeed.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();

    for (std::size_t i = 0; i < good.size(); ++i) {
        const QJsonObject result = run.result(tcpName(goodPorts[i]));
        EXPECT_TRUE(result.value("ok").toBool()) << result.value("message").toString().toStdString();
        EXPECT_EQ(result.value("model").toString(), "Vela8");
        EXPECT_EQ(storedValues(*good[i], 'A'), SetB);
    }
    const QJsonObject quiet = run.result(tcpName(silentPort));
    // A target silent from the start fails at the model query. One that goes silent later fails
    // with the write's words, so the message shows the stage where the answers stopped.
    EXPECT_EQ(quiet.value("error").toString(), "no-answer");
    EXPECT_EQ(quiet.value("message").toString(), "no answer to the model query within 2 s");
    const QJsonObject quietLater = run.result(tcpName(silentLaterPort));
    EXPECT_EQ(quietLater.value("error").toString(), "no-answer");
    EXPECT_EQ(quietLater.value("message").toString(),
              "Communication Error !! (no answer within 2 s while writing slot 1)");
    const QJsonObject refusing = run.result(tcpName(refused));
    EXPECT_EQ(refusing.value("error").toString(), "link-failed");
    EXPECT_EQ(refusing.value("message").toString(), "Can' not link to 127.0.0.1 (Connection refused)");

    const auto summaries = run.events("summary");
    ASSERT_EQ(summaries.size(), 1u);
    // The summary counts all six targets: three good, two silent and one refused.
    EXPECT_EQ(summaries[0], (QJsonObject{{"event", "summary"}, {"targets", 6}, {"succeeded", 3}, {"failed", 3},
                                         {"exitStatus", 1}}));
    // Progress of a writing target climbs to 100 %.
    int lastPercent = -1;
    // The first good target's writing percent must never fall. lastPercent starts at -1, so a run
    // with no writing progress at all also fails the final check.
    for (const QJsonObject& event : run.events("progress"))
        if (event.value("target").toString() == tcpName(goodPorts[0]) && event.value("phase").toString() == "writing") {
            EXPECT_GE(event.value("percent").toInt(), lastPercent);
            lastPercent = event.value("percent").toInt();
        }
    EXPECT_EQ(lastPercent, 100);
}

TEST_F(CliOverTcp, HundredsOfTargetsAllRunWhereDescriptorsForAllOfThemAtOnceAreLacking)
{
    // This process holds four descriptors for each simulator.
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    // Raises this process's own limit to 2048 where the hard limit allows, since 200 simulators at
    // four descriptors each need about 800.
    if (own.rlim_cur < 2048) {
        own.rlim_cur = std::min<rlim_t>(own.rlim_max, 2048);
        ::setrlimit(RLIMIT_NOFILE, &own);
    }
    constexpr int Count = 200;
    std::vector<std::unique_ptr<Simulator>> sims;
    QStringList lines;
    // Odd i (i % 2 is 1) gives a "localhost" entry and even i a numeric one, so half of the
    // targets also need a name lookup.
    for (int i = 0; i < Count; ++i) {
        sims.push_back(std::make_unique<Simulator>());
        const std::uint16_t port = sims.back()->listenTcp(0, "127.0.0.1");
        // Every other one by name, so that its lookup runs short of descriptors too.
        lines << (i % 2 ? QStringLiteral("tcp localhost:%1").arg(port) : QStringLiteral("tcp %1").arg(tcpArgument(port)));
    }
    QFile list(path("site.txt"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(lines.join(QLatin1Char('\n')).toUtf8());
    list.close();
    // Room for the links of 64 targets at once, not for those of all of them.
    process.setChildProcessModifier([] {
        const rlimit limit{128, 128};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });

    const CliRun run = runCli({"--json", "--targets", "site.txt", "info"});
    // Exit 0 means no target failed, even though the tool's limit is too low for all 200 targets
    // at once.
    EXPECT_EQ(run.exitCode, 0);
    int succeeded = 0;
    QString firstFailure;
    for (const QJsonObject& result : run.events("result")) {
        if (result.value("ok").toBool())
            ++succeeded;
        else if (firstFailure.isEmpty())
            firstFailure = result.value("target").toString() + ": " + result.value("message").toString();
    }
    // On a shortfall the first failure's target and message are printed, so the output says which
    // target failed and why.
    EXPECT_EQ(succeeded, Count) << firstFailure.toStdString();
    int waiting = 0;
    for (const QJsonObject& event : run.events("progress"))
        waiting += event.value("phase").toString() == "waiting" ? 1 : 0;
    // The test expects exactly one waiting event for each target beyond the first 64 that run
    // together: 200 - 64 = 136.
    EXPECT_EQ(waiting, Count - 64);
}

// Results and the summary on standard output, progress and diagnostics on
// standard error, with and without -q and -v, and the exit status of each.
TEST_F(CliOverTcp, ResultsGoToStandardOutputAndProgressAndFailuresToStandardError)
{
    Simulator sim;
    const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");
    const std::uint16_t refused = refusingPort();
    // Expected texts. The frame line writes \r\n out as literal backslash pairs, the way the tool
    // prints a frame.
    const QString ok = tcpName(port) + ": ok: Vela8, 1920 x 1080\n";
    const QString failed = tcpName(refused) + ": FAILED: Can' not link to 127.0.0.1 (Connection refused)\n";
    const QString connecting = tcpName(port) + ": connecting 0%\n";
    const QString frame = " send " + tcpName(port) + " frame S00OPMR000\\r\\n\n";
    // "TARGET" stands for the results table, whose heading holds that word.
    const QString table = "TARGET";
    const struct {
        const char* name;
        QStringList options;
        bool withRefused;
        int exitCode;
        // Texts that must and must not appear on standard output and on standard error in each
        // case.
        QStringList inOut, notInOut, inErr, notInErr;
    } cases[] = {
        {"all succeed", {}, false, 0, {ok, table, "1 of 1 targets succeeded"}, {connecting}, {connecting},
         {ok, table, frame}},
        {"one fails", {}, true, 1, {ok, table, "1 of 2 targets succeeded, 1 failed"}, {failed, connecting},
         {failed, connecting}, {ok, table}},
        {"quiet", {"-q"}, true, 1, {table, "1 of 2 targets succeeded, 1 failed"}, {ok, failed, connecting}, {failed},
         {ok, connecting, table}},
        {"verbose", {"--verbose"}, false, 0, {ok, table}, {frame}, {connecting, frame}, {ok, table}},
        {"usage error", {"--slot", "11"}, false, 2, {}, {table}, {"a memory slot is 1..10"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Options come before the targets. In the usage error case --slot 11 goes with info and
        // still ends with exit 2 and no table.
        QStringList arguments = c.options + QStringList{"--tcp", tcpArgument(port)};
        if (c.withRefused)
            arguments << "--tcp" << tcpArgument(refused);
        const CliRun run = runCli(arguments + QStringList{"info"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(QLatin1Char('\x1b')));  // nothing redrawn into a pipe
        EXPECT_FALSE(run.err.contains(QLatin1Char('\x1b')));
        // In the quiet case the ok and FAILED lines leave standard output while the failure stays
        // on standard error. In the verbose case frame lines appear only on standard error.
        for (const QString& text : c.inOut)
            EXPECT_TRUE(run.out.contains(text)) << "stdout lacks " << text.toStdString() << run.out.toStdString();
        for (const QString& text : c.notInOut)
            EXPECT_FALSE(run.out.contains(text)) << "stdout holds " << text.toStdString() << run.out.toStdString();
        for (const QString& text : c.inErr)
            EXPECT_TRUE(run.err.contains(text)) << "stderr lacks " << text.toStdString() << run.err.toStdString();
        for (const QString& text : c.notInErr)
            EXPECT_FALSE(run.err.contains(text)) << "stderr holds " << text.toStdString() << run.err.toStdString();
    }
}

TEST_F(CliOverTcp, OutputIntoAPipeThatClosesEarlyDoesNotEndTheRun)
{
    writeSettings("set-a.ZLT", SetA);
    Simulator sim;
    // The tool's output goes into a pipe whose reader has gone; the shell passes on
    // the tool's own exit status.
    const QStringList arguments = {"--json", "--tcp", tcpArgument(sim.listenTcp(0, "127.0.0.1")),
                                   "write", "--slot", "1", "set-a.ZLT"};
    process.setWorkingDirectory(folder.path());
    // bash runs the tool ($0 is its path, $@ its arguments) into a pipe to true, which exits
    // without reading. PIPESTATUS[0] passes on the tool's status instead of true's.
    process.start(QStringLiteral("bash"),
                  QStringList{"-c", R"("$0" "$@" | true; exit "${PIPESTATUS[0]}")", KORVANE_CLI_PATH} + arguments);
    // finishCli waits on the bash process started here directly, since startCli would start the
    // tool itself.
    const CliRun run = finishCli();
    EXPECT_EQ(run.exitCode, 0) << "ended by a signal when it is 128 + the signal";
    // Slot 1 is stored as 'A'; the write arrived although nothing read the output.
    EXPECT_EQ(storedValues(sim, 'A'), SetA);
}

TEST_F(CliOverTcp, AHostIsNamedAsGivenAndReachedByItsAddress)
{
    Simulator sim;
    const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");
    // The target is given by host name. The result keeps that name, while the frames show the
    // connection reached the simulator on 127.0.0.1.
    const CliRun run = runCli({"--json", "--tcp", QStringLiteral("localhost:%1").arg(port), "info"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.result(QStringLiteral("tcp localhost:%1").arg(port)).value("ok").toBool()) << run.out.toStdString();
    // Only the model query's two frames: info sends nothing more.
    EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
}

TEST_F(CliOverTcp, TerminationEndsTheTargetsStillRunningAndTheTableShowsThem)
{
    Simulator silent;
    silent.setSilentAfter(0);
    const std::uint16_t port = silent.listenTcp(0, "127.0.0.1");
    startCli({"--json", "--tcp", tcpArgument(port), "info"});
    ASSERT_TRUE(silent.waitForFrames(1));  // the model query waits for its answer
    // On Unix, QProcess::terminate sends SIGTERM.
    process.terminate();
    const CliRun run = finishCli(10000);
    // The target ends as interrupted, a single summary is still printed, and the simulator sees
    // its link closed.
    EXPECT_EQ(run.exitCode, 1);
    const QJsonObject result = run.result(tcpName(port));
    EXPECT_EQ(result.value("error").toString(), "interrupted");
    EXPECT_EQ(run.events("summary").size(), 1u);
    EXPECT_TRUE(silent.waitForDisconnections(1));
}

// ---- The command line

TEST_F(CliOverTcp, MistakesOnTheCommandLineExitWithTwoAndOpenNoLink)
{
    Simulator sim;
    const QString target = tcpArgument(sim.listenTcp(0, "127.0.0.1"));
    const struct {
        QStringList arguments;
        const char* words;
    } cases[] = {
        {{"--tcp", target}, "no command given"},
        {{"--tcp", target, "--frobnicate", "info"}, "unknown option --frobnicate"},
        {{"--tcp", target, "read", "--slot", "11"}, "a memory slot is 1..10"},
        {{"info"}, "no target given"},
    };
    // Each mistake must give exit 2, its words on standard error and nothing on standard output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        const CliRun run = runCli(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(c.words)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    // Checked once after all four cases: none of them opened the link.
    EXPECT_EQ(sim.connections(), 0);
}

TEST_F(CliOverTcp, HelpListsEveryCommandAndOptionAndVersionPrintsTheVersion)
{
    const CliRun help = runCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Each fragment must appear somewhere in the help text; their order is not checked.
    for (const char* item : {"info", "read --slot N [-o PATH]", "write --slot N FILE [--verify]", "profile load N",
                             "profile save N", "flash IMAGE", "--tcp HOST[:PORT]", "--serial PATH", "--usb",
                             "--usb=NODE", "--targets FILE", "--json", "--trace FILE", "--version", "{target}",
                             "-q, --quiet", "-v, --verbose", "standard error",
                             "Exit status", "unanswered for 2 s"})
        EXPECT_TRUE(help.out.contains(QLatin1String(item))) << item;
    EXPECT_TRUE(help.out.contains("korvane-align-cli --tcp 10.0.0.5 --tcp 10.0.0.6 read --slot 3"));

}

// Both programs print one version, the project's; the window's caption shows the
// same number in its own form.
TEST_F(CliOverTcp, BothProgramsPrintOneVersionAndTheCaptionShowsTheSameNumber)
{
    const CliRun cli = runCli({"--version"});
    EXPECT_EQ(cli.exitCode, 0);
    EXPECT_EQ(cli.out, QStringLiteral("korvane-align-cli %1\n").arg(QLatin1String(ProgramVersionText)));

    // The offscreen platform lets the window program start without a display. It goes into the
    // fixture's environment and is applied here directly, because startCli does not run this
    // program.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KORVANE_ALIGN_PATH), {QStringLiteral("--version")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()),
              QStringLiteral("korvane-align %1\n").arg(QLatin1String(ProgramVersionText)));

    // The version macro and the compiled-in text must be the same string.
    EXPECT_EQ(QStringLiteral(KORVANE_VERSION_TEXT), QLatin1String(ProgramVersionText));
    const QStringList parts = QStringLiteral(KORVANE_VERSION_TEXT).split(QLatin1Char('.'));
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(InterfaceTexts::programVersionText(),
              QStringLiteral("  V%1.%2%3%4").arg(parts[0], parts[1], parts[2], parts[3]));
}

// ---- Traces

TEST_F(CliOverTcp, TraceHoldsEveryFrameOfEveryTargetWithTimeDirectionAndTarget)
{
    Simulator first;
    Simulator second;
    const std::uint16_t firstPort = first.listenTcp(0, "127.0.0.1");
    const std::uint16_t secondPort = second.listenTcp(0, "127.0.0.1");
    ASSERT_EQ(runCli({"--trace", "run.trace", "--tcp", tcpArgument(firstPort), "--tcp", tcpArgument(secondPort),
                      "profile", "load", "3"})
                  .exitCode,
              0);

    QFile file(path("run.trace"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A line is seconds with six decimals, the direction, the target name and the frame text with
    // its line ending written out as literal \r\n.
    const QRegularExpression shape(
        QStringLiteral("^(\\d+\\.\\d{6}) (send|recv) (tcp 127\\.0\\.0\\.1:\\d+) frame (S00\\S{7}\\\\r\\\\n)$"));
    // Times are checked in file order across both targets, so they must never decrease anywhere in
    // the file.
    double last = 0;
    std::map<QString, QStringList> byTarget;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = shape.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        EXPECT_GE(match.captured(1).toDouble(), last);
        last = match.captured(1).toDouble();
        // Grouping by target makes how the two targets interleave irrelevant; only each target's
        // own order counts.
        byTarget[match.captured(3)] << match.captured(2) + " " + match.captured(4);
    }
    // Each target sees the model query's two exchanges, then the profile command answered with the
    // same text.
    const QStringList expected = {"send S00OPMR000\\r\\n", "recv S00OPM+001\\r\\n", "send S00MDNR001\\r\\n",
                                  "recv S00MDN+403\\r\\n", "send S00PFL+002\\r\\n", "recv S00PFL+002\\r\\n"};
    EXPECT_EQ(byTarget[tcpName(firstPort)], expected);
    EXPECT_EQ(byTarget[tcpName(secondPort)], expected);
}

// ---- Peers that send no replies

// A peer on the wrong end of the cable: every answer is bytes that are no reply.
// One simulator per link answers every frame with its garbage frame (what procsim
// --garbage sends); another answers the model query and then random bytes.
class CliAgainstNoReplies : public CliFixture {
protected:
    struct Peer {
        std::unique_ptr<Simulator> sim;
        QStringList target;
        QString name;
        // True for the peer whose override lets the model query through and scrambles every later
        // reply.
        bool answersModelQuery;
    };

    CliAgainstNoReplies()
    {
        // Four peers, on TCP and on a pseudo-terminal: on each link one sends garbage throughout
        // and one answers only the model query.
        for (bool tcp : {true, false})
            for (bool answersModelQuery : {false, true}) {
                Peer peer{std::make_unique<Simulator>(), {}, {}, answersModelQuery};
                // The generator gets a fixed seed, so the random replies are the same on every
                // run.
                if (answersModelQuery)
                    peer.sim->setReplyOverride([random = std::mt19937(7)](const procsim::Frame& request) mutable
                                                   -> std::optional<procsim::Frame> {
                        // Bytes 3 to 5 of a request hold its command; the two model query
                        // commands, OPM and MDN, are left to the simulator.
                        const std::string command(request.begin() + 3, request.begin() + 6);
                        if (command == "OPM" || command == "MDN")
                            return std::nullopt;
                        // Every byte of the 12-byte reply frame is random.
                        procsim::Frame bytes;
                        for (auto& b : bytes)
                            b = static_cast<std::uint8_t>(random());
                        return bytes;
                    });
                else
                    peer.sim->setGarbage(true);
                if (tcp) {
                    const std::uint16_t port = peer.sim->listenTcp(0, "127.0.0.1");
                    peer.target = QStringList{"--tcp", tcpArgument(port)};
                    peer.name = tcpName(port);
                } else {
                    const QString pty = QString::fromStdString(peer.sim->openPty());
                    peer.target = QStringList{"--serial", pty};
                    // A serial target is named "serial " plus the pseudo-terminal's path, the name
                    // its result carries.
                    peer.name = QStringLiteral("serial ") + pty;
                }
                peers.push_back(std::move(peer));
            }
    }

    QStringList targets() const
    {
        // --json comes first so that results can be parsed.
        QStringList all{"--json"};
        for (const Peer& peer : peers)
            all << peer.target;
        return all;
    }

    std::vector<Peer> peers;
};

TEST_F(CliAgainstNoReplies, ReadInfoAndProfileSaveFailWithTheTimeOutsWordsAndWriteNoFile)
{
    // {target} in -o is the placeholder the help lists. info has no words after the model query
    // because it needs nothing more, so a peer that answers that query succeeds.
    const struct {
        QStringList command;
        const char* afterTheModelQuery;  // the words of a peer that answered the model query
    } cases[] = {
        {{"read", "--slot", "1", "-o", "{target}.ZLT"},
         "Communication Error !! (no answer within 2 s while reading slot 1)"},
        {{"info"}, nullptr},
        {{"profile", "save", "1"}, "no answer to the profile command within 2 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.join(' ').toStdString());
        const CliRun run = runCli(targets() + c.command);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        for (const Peer& peer : peers) {
            SCOPED_TRACE(peer.name.toStdString());
            const QJsonObject result = run.result(peer.name);
            if (peer.answersModelQuery && !c.afterTheModelQuery) {
                EXPECT_TRUE(result.value("ok").toBool());
                continue;
            }
            EXPECT_EQ(result.value("error").toString().toStdString(), "no-answer");
            EXPECT_EQ(result.value("message").toString().toStdString(),
                      peer.answersModelQuery ? c.afterTheModelQuery : "no answer to the model query within 2 s");
        }
    }
    // Checked after all runs: no settings file may exist, not even from the reads that failed.
    EXPECT_TRUE(QDir(folder.path()).entryList({"*.ZLT"}, QDir::Files).isEmpty());
}

// ---- Firmware

class CliFlash : public CliFixture {};

// A processor that closes the connection in the middle of a command: the target
// fails at once with words that say so, not by a time-out.
TEST_F(CliFlash, AProcessorClosingTheConnectionIsToldAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(writeImage("image.bin", patternImage(1000)));
    const struct {
        QStringList command;
        int closeAfter;  // frames and packets, the model query's two included
        const char* words;
    } cases[] = {
        {{"read", "--slot", "1", "-o", "read.ZLT"}, 2 + 5, "the processor closed the connection while reading slot 1"},
        {{"flash", "image.bin"}, 2 + 3, "the processor closed the connection while flashing image.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.join(' ').toStdString());
        Simulator sim;
        sim.setCloseAfter(c.closeAfter);
        const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");
        const CliRun run = runCli(QStringList{"--json", "--tcp", tcpArgument(port)} + c.command);
        EXPECT_EQ(run.exitCode, 1);
        const QJsonObject result = run.result(tcpName(port));
        EXPECT_EQ(result.value("error").toString().toStdString(), "link-lost");
        // Told as the close, not as a time-out: what proves it came at once without
        // measuring the machine's speed.
        EXPECT_EQ(result.value("message").toString().toStdString(), c.words);
    }
    // The failed read leaves no read.ZLT behind.
    EXPECT_FALSE(QFile::exists(path("read.ZLT")));
}

TEST_F(CliFlash, ImageReachesEveryTargetAndAWrongChecksumIsReportedWithBothValues)
{
    const std::vector<std::uint8_t> bytes = patternImage(1000);
    ASSERT_NO_FATAL_FAILURE(writeImage("image.bin", bytes));
    Simulator first;
    Simulator second;
    Simulator wrong;
    // The test expects this simulator to report the image's sum plus one, as the reported value
    // below shows.
    wrong.setWrongChecksums(1);
    const std::uint16_t firstPort = first.listenTcp(0, "127.0.0.1");
    const std::uint16_t secondPort = second.listenTcp(0, "127.0.0.1");
    const std::uint16_t wrongPort = wrong.listenTcp(0, "127.0.0.1");

    const CliRun run = runCli({"--json", "--tcp", tcpArgument(firstPort), "--tcp", tcpArgument(secondPort), "--tcp",
                               tcpArgument(wrongPort), "flash", "image.bin"});
    EXPECT_EQ(run.exitCode, 1);
    for (auto [sim, port] : {std::pair{&first, firstPort}, std::pair{&second, secondPort}}) {
        const QJsonObject result = run.result(tcpName(port));
        EXPECT_TRUE(result.value("ok").toBool()) << result.value("message").toString().toStdString();
        EXPECT_TRUE(result.value("message").toString().startsWith("Process Done!! [ "));
        // A 1000-byte image goes out in four blocks.
        ASSERT_TRUE(sim->waitForPackets(1 + 4 + 1 + 1 + 1));  // start, four blocks, end, commit, finish
        EXPECT_EQ(sim->image(), bytes);
    }
    // Both values are the low 16 bits as four upper-case hex digits, the reported one from sum +
    // 1. For example, a sum of 0x1FFFF gives expected "FFFF" and reported "0000".
    const std::uint32_t sum = byteSum(bytes);
    const QString expected = QStringLiteral("%1").arg(sum & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
    const QString reported = QStringLiteral("%1").arg((sum + 1) & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
    const QJsonObject mismatch = run.result(tcpName(wrongPort));
    EXPECT_EQ(mismatch.value("error").toString(), "checksum-mismatch");
    // The reported value appears twice: right after "Process Error!!" and again inside the
    // parentheses.
    EXPECT_EQ(mismatch.value("message").toString(),
              QStringLiteral("Process Error!!%1 (checksum mismatch: processor reported %1, image has %2)")
                  .arg(reported, expected));
}

// A processor slow to answer the model query: an answer that comes after the query's
// time-out, while the download has begun, is not taken for a download answer.
TEST_F(CliFlash, AProcessorSlowToAnswerTheModelQueryGetsTheImageIntact)
{
    const std::vector<std::uint8_t> bytes = patternImage(200);
    ASSERT_NO_FATAL_FAILURE(writeImage("image.bin", bytes));
    Simulator everyAnswerLate;  // 2.2 s for the model query's two answers; packets at once
    everyAnswerLate.setReplyOverride([](const procsim::Frame&) -> std::optional<procsim::Frame> {
        // The delay happens inside the override. Returning nullopt afterwards lets the simulator
        // send its usual reply, only late.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        return std::nullopt;
    });
    Simulator firstAnswerLate;  // the resolution comes after the query's time-out
    // Only the first answer is delayed, by 2500 ms.
    firstAnswerLate.setFirstDelayMs(2500);
    QStringList arguments{"--json"};
    for (Simulator* sim : {&everyAnswerLate, &firstAnswerLate})
        arguments << "--tcp" << tcpArgument(sim->listenTcp(0, "127.0.0.1"));

    const CliRun run = runCli(arguments + QStringList{"flash", "image.bin"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    for (Simulator* sim : {&everyAnswerLate, &firstAnswerLate}) {
        // The 200-byte image fits in one block.
        ASSERT_TRUE(sim->waitForPackets(1 + 1 + 1 + 1 + 1));  // start, one block, end, commit, finish
        EXPECT_EQ(sim->image(), bytes);
        // A finish count of 1 shows the download was finished once, so no late answer was counted
        // as a download reply.
        EXPECT_EQ(sim->state().finishCount, 1);
    }
}

// A processor that stops answering once data has gone out may hold part of an
// image: the tool says so and that the download can be started again.
TEST_F(CliFlash, ADownloadUnansweredAfterDataWasSentSaysTheFirmwareStateIsUnknown)
{
    ASSERT_NO_FATAL_FAILURE(writeImage("image.bin", patternImage(1000)));
    Simulator sim;
    sim.setPacketSilentAfter(2);  // the start and the first block are answered
    const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");
    const CliRun run = runCli({"--json", "--tcp", tcpArgument(port), "flash", "image.bin"});
    EXPECT_EQ(run.exitCode, 1);
    const QJsonObject result = run.result(tcpName(port));
    EXPECT_EQ(result.value("error").toString().toStdString(), "no-answer");
    EXPECT_EQ(result.value("message").toString().toStdString(),
              "Communication Error !! (a packet went unanswered within its time-out) The processor's firmware state "
              "is unknown; the download can be started again.");
}

TEST_F(CliFlash, AnImageTheWindowRefusesIsRefusedForEveryTargetBeforeAnyLinkOpens)
{
    // image.txt holds the same bytes that image.bin holds elsewhere; only its name differs.
    ASSERT_NO_FATAL_FAILURE(writeImage("image.txt", patternImage(1000)));
    // 63 bytes, one short of the least that the message names.
    ASSERT_NO_FATAL_FAILURE(writeImage("small.bin", patternImage(63)));
    const struct {
        const char* file;
        const char* words;
    } cases[] = {
        {"image.txt", "File Format error !!! ("},
        {"missing.bin", "Failed to load  File !!! ("},
        {"small.bin", "File not correct!!! (small.bin holds 63 bytes; an image has at least 64)"},
    };
    Simulator first;
    Simulator second;
    const QStringList targets = {"--tcp", tcpArgument(first.listenTcp(0, "127.0.0.1")), "--tcp",
                                 tcpArgument(second.listenTcp(0, "127.0.0.1"))};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const CliRun run = runCli(QStringList{"--json"} + targets + QStringList{"flash", c.file});
        EXPECT_EQ(run.exitCode, 1);
        const auto results = run.events("result");
        // Each of the two targets gets its own refused result, not one shared error.
        ASSERT_EQ(results.size(), 2u);
        for (const QJsonObject& result : results) {
            EXPECT_EQ(result.value("error").toString(), "input-refused");
            EXPECT_TRUE(result.value("message").toString().contains(QLatin1String(c.words)))
                << result.value("message").toString().toStdString();
        }
    }
    // Checked after all three cases: no link opened in any of them.
    EXPECT_EQ(first.connections() + second.connections(), 0);
}

TEST_F(CliFlash, SerialTargetIsRefusedAndNoPacketIsSent)
{
    ASSERT_NO_FATAL_FAILURE(writeImage("image.bin", patternImage(1000)));
    Simulator sim;
    const CliRun run = runCli({"--json", "--serial", QString::fromStdString(sim.openPty()), "flash", "image.bin"});
    EXPECT_EQ(run.exitCode, 1);
    const auto results = run.events("result");
    ASSERT_EQ(results.size(), 1u);
    // A pseudo-terminal target gets no download, and the simulator receives no packet at all.
    EXPECT_EQ(results[0].value("error").toString(), "no-download-link");
    EXPECT_TRUE(sim.packets().empty());
}

// ---- USB mode

TEST_F(CliOverTcp, UsbTargetIsRefusedWhileAWindowHoldsUsbModeAndTheToolHoldsItWhileItRuns)
{
    // A lock in the folder that the tool's XDG_RUNTIME_DIR points at, taken as the window would
    // take it.
    UsbModeLock window(folder.path().toStdString());
    ASSERT_TRUE(window.take());
    Simulator sim;
    const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");
    const CliRun refused = runCli({"--json", "--usb", "--tcp", tcpArgument(port), "info"});
    EXPECT_EQ(refused.exitCode, 1);
    const QJsonObject usb = refused.result("usb");
    EXPECT_EQ(usb.value("error").toString(), "usb-mode-taken");
    EXPECT_TRUE(usb.value("message").toString().startsWith("USB mode already used by another program!!"));
    // The TCP target still succeeds while the USB target is refused.
    EXPECT_TRUE(refused.result(tcpName(port)).value("ok").toBool());

    // Once the window has let go, the tool takes USB mode for as long as it runs:
    // here while the TCP target reads a slot, whether or not a processor is on USB.
    window.release();
    startCli({"--usb", "--tcp", tcpArgument(port), "read", "--slot", "1"});
    // A second handle on the same folder only observes; heldElsewhere turns true once the tool has
    // taken USB mode.
    UsbModeLock other(folder.path().toStdString());
    EXPECT_TRUE(processEventsUntil([&] { return other.heldElsewhere(); }, 20000));
    const CliRun run = finishCli();
    EXPECT_EQ(run.exitCode, 1);  // no processor on USB here
    // Once the tool has ended, the lock is free again and can be taken.
    EXPECT_FALSE(other.heldElsewhere());
    EXPECT_TRUE(other.take());
}

}  // namespace
}  // namespace korvane::test
