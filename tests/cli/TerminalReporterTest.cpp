// The terminal output: a target's line with its bar and percent, the lines redrawn
// in place on a terminal, plain lines into a pipe, one line for all targets when
// the terminal is too short, and the summary table.

#include "cli/TerminalReporter.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace korvane::cli {
namespace {

TargetProgress progress(const QString& target, int percent)
{
    return {target, Phase::Writing, QStringLiteral("writing slot 3"), percent};
}

TargetResult result(const QString& target, Failure failure, const QString& message, std::int64_t ms = 1400)
{
    TargetResult r;
    r.target = target;
    r.failure = failure;
    r.message = message;
    r.elapsedMs = ms;
    return r;
}

TEST(TerminalReporter, LineShowsWhatATargetDoesWithBarAndPercentAndThenItsResult)
{
    const struct {
        int percent;
        const char* bar;
    } cases[] = {
        {0, "[------------------------]   0%"},
        {50, "[############------------]  50%"},
        {99, "[#######################-]  99%"},
        {100, "[########################] 100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalReporter::targetLine("tcp 127.0.0.1:7", 18, progress("tcp 127.0.0.1:7", c.percent), nullptr,
                                               200),
                  QStringLiteral("tcp 127.0.0.1:7     writing slot 3         ") + QLatin1String(c.bar));

    const TargetResult failed = result("tcp 127.0.0.1:7", Failure::NoAnswer, "no answer to the model query within 2 s");
    EXPECT_EQ(TerminalReporter::targetLine("tcp 127.0.0.1:7", 15, {}, &failed, 200),
              "tcp 127.0.0.1:7  FAILED  no answer to the model query within 2 s");
    // Never wider than the terminal, so that no line wraps.
    EXPECT_EQ(TerminalReporter::targetLine("tcp 127.0.0.1:7", 15, {}, &failed, 30).size(), 30);
}

TEST(TerminalReporter, OnATerminalTheLinesAreRedrawnInPlace)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    TerminalReporter reporter(out, TerminalSize{100, 40});
    reporter.runStarted({}, {"tcp 127.0.0.1:7001", "tcp 127.0.0.1:7002"});
    const QByteArray first = out.data();
    EXPECT_EQ(first.count('\n'), 2);
    EXPECT_FALSE(first.contains("\x1b[2A"));

    reporter.progressed(progress("tcp 127.0.0.1:7002", 50));
    reporter.targetFinished(result("tcp 127.0.0.1:7001", Failure::None, "Vela8, 1920 x 1080"));
    const QByteArray redrawn = out.data().mid(first.size());
    EXPECT_TRUE(redrawn.startsWith("\x1b[2A\r\x1b[2Ktcp 127.0.0.1:7001  done    Vela8, 1920 x 1080\n\x1b[2K"
                                   "tcp 127.0.0.1:7002  writing slot 3"));
    EXPECT_TRUE(redrawn.endsWith(" 50%\n"));
}

TEST(TerminalReporter, IntoAPipeEachResultIsOneLineAndNothingIsRedrawn)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    TerminalReporter reporter(out, std::nullopt);
    reporter.runStarted({}, {"tcp 127.0.0.1:7001"});
    reporter.progressed(progress("tcp 127.0.0.1:7001", 50));
    reporter.targetFinished(result("tcp 127.0.0.1:7001", Failure::LinkFailed, "Can' not link to 127.0.0.1 (No answer)"));
    EXPECT_EQ(out.data(), "tcp 127.0.0.1:7001: FAILED: Can' not link to 127.0.0.1 (No answer)\n");
}

TEST(TerminalReporter, ATerminalTooShortForEveryTargetGetsOneLineForAll)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    TerminalReporter reporter(out, TerminalSize{100, 4});
    std::vector<QString> targets;
    for (int i = 1; i <= 5; ++i)
        targets.push_back(QStringLiteral("tcp 127.0.0.1:700%1").arg(i));
    reporter.runStarted({}, targets);
    reporter.progressed(progress(targets[0], 50));
    reporter.progressed({targets[3], Phase::Waiting, QStringLiteral("waiting"), 0});  // its turn has not come
    reporter.progressed({targets[4], Phase::Connecting, QStringLiteral("connecting"), 0});
    reporter.targetFinished(result(targets[1], Failure::None, "done"));
    reporter.targetFinished(result(targets[2], Failure::NoAnswer, "silent"));
    const QList<QByteArray> lines = out.data().split('\n');
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(
        "5 targets: 2 running, 1 waiting, 1 done, 1 failed  [#######-----------------]  30%"))
        << lines[lines.size() - 2].toStdString();
}

TEST(TerminalReporter, SummaryTableListsEveryTargetAndCountsThoseThatSucceeded)
{
    const QString table = TerminalReporter::summaryTable(
        {result("tcp 127.0.0.1:7001", Failure::None, "slot 3 written from site.ZLT", 1430),
         result("serial /dev/ttyUSB0", Failure::NoAnswer, "no answer to the model query within 2 s", 2004)});
    EXPECT_EQ(table, "TARGET               RESULT  TIME     DETAILS\n"
                     "tcp 127.0.0.1:7001   ok      1.4 s    slot 3 written from site.ZLT\n"
                     "serial /dev/ttyUSB0  FAILED  2.0 s    no answer to the model query within 2 s\n"
                     "1 of 2 targets succeeded, 1 failed\n");
}

}  // namespace
}  // namespace korvane::cli
