// The terminal output: a target's line with its bar and percent, the lines redrawn
// in place on a terminal, plain lines into a pipe, one line for all targets when
// the terminal is too short, and the summary table.

#include "cli/TerminalReporter.h"
#include "support/core/ManualClock.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace korvane::cli {
namespace {

using test::ManualClock;

// Only the percent varies between tests. The fields are given in the order target, phase, text,
// percent.
TargetProgress progress(const QString& target, int percent)
{
    return {target, Phase::Writing, QStringLiteral("writing slot 3"), percent};
}

// The default 1400 ms is shown as "1.4 s" in the summary table.
TargetResult result(const QString& target, Failure failure, const QString& message, std::int64_t ms = 1400)
{
    TargetResult r;
    r.target = target;
    r.failure = failure;
    r.message = message;
    r.elapsedMs = ms;
    return r;
}

// The name is padded to the given column width of 18 plus two spaces. The bar has 24 cells, filled
// with percent × 24 / 100 rounded down: 50 gives 12, 99 gives 23.76 and so 23, and 100 gives 24.
// The percent is right-aligned in three places.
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

    // With a result, the line shows a status column ("FAILED" or "done", padded to eight) and the
    // message, and no bar. The following check cuts the same line to the 30-column terminal width.
    const TargetResult failed = result("tcp 127.0.0.1:7", Failure::NoAnswer, "no answer to the model query within 2 s");
    EXPECT_EQ(TerminalReporter::targetLine("tcp 127.0.0.1:7", 15, {}, &failed, 200),
              "tcp 127.0.0.1:7  FAILED  no answer to the model query within 2 s");
    // Never wider than the terminal, so that no line wraps.
    EXPECT_EQ(TerminalReporter::targetLine("tcp 127.0.0.1:7", 15, {}, &failed, 30).size(), 30);
}

// runStarted writes one plain line per target. Each later redraw moves the cursor up by the number
// of targets (ESC[2A for two), returns to the line start, and clears each line with ESC[2K before
// rewriting it.
TEST(TerminalReporter, OnATerminalTheLinesAreRedrawnInPlace)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ManualClock clock;
    TerminalReporter reporter(out, out, TerminalSize{100, 40}, Verbosity::Normal, clock);
    reporter.runStarted({}, {"tcp 127.0.0.1:7001", "tcp 127.0.0.1:7002"});
    const QByteArray first = out.data();
    EXPECT_EQ(first.count('\n'), 2);
    EXPECT_FALSE(first.contains("\x1b[2A"));

    reporter.progressed(progress("tcp 127.0.0.1:7002", 50));
    reporter.targetFinished(result("tcp 127.0.0.1:7001", Failure::None, "Vela8, 1920 x 1080"));
    const QByteArray redrawn = out.data().mid(first.size());
    // The first redraw already shows 7001 as done, so the 50% update alone drew nothing and the
    // finished target brought the redraw. The name column is 18, the longest name, plus two
    // spaces.
    EXPECT_TRUE(redrawn.startsWith("\x1b[2A\r\x1b[2Ktcp 127.0.0.1:7001  done    Vela8, 1920 x 1080\n\x1b[2K"
                                   "tcp 127.0.0.1:7002  writing slot 3"));
    EXPECT_TRUE(redrawn.endsWith(" 50%\n"));
}

// Which stream each kind of line goes to: results and the summary to the results
// stream (standard output), progress and failures to the progress stream
// (standard error); quiet leaves only failures and the summary.
TEST(TerminalReporter, ResultsGoToTheResultsStreamAndProgressAndFailuresToTheProgressStream)
{
    // The same calls are replayed for each output mode, comparing both streams.
    const QString a = QStringLiteral("tcp 127.0.0.1:7001"), b = QStringLiteral("tcp 127.0.0.1:7002");
    const std::vector<TargetResult> results = {result(a, Failure::None, "slot 3 written"),
                                               result(b, Failure::NoAnswer, "silent")};
    const QString table = TerminalReporter::summaryTable(results);
    // In a pipe, progress lines are "name: text N%" and a failure is "name: FAILED: message". A
    // success goes to the results stream, followed by a blank line and the table. On a terminal,
    // per-target lines are drawn on the progress stream, so the results stream gets only a blank
    // line and the table.
    const struct {
        const char* name;
        std::optional<TerminalSize> terminal;
        Verbosity verbosity;
        QString results;
        QString progress;  // empty: drawn in place (checked apart)
    } cases[] = {
        {"pipe", std::nullopt, Verbosity::Normal, a + ": ok: slot 3 written\n\n" + table,
         a + ": connecting 0%\n" + a + ": writing slot 3 50%\n" + b + ": FAILED: silent\n"},
        {"pipe, verbose", std::nullopt, Verbosity::Verbose, a + ": ok: slot 3 written\n\n" + table,
         a + ": connecting 0%\n" + a + ": writing slot 3 50%\n" + b + ": FAILED: silent\n"},
        {"pipe, quiet", std::nullopt, Verbosity::Quiet, table, b + ": FAILED: silent\n"},
        {"terminal", TerminalSize{100, 40}, Verbosity::Normal, "\n" + table, {}},
        {"terminal, quiet", TerminalSize{100, 40}, Verbosity::Quiet, table, b + ": FAILED: silent\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer out, err;
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        ManualClock clock;
        TerminalReporter reporter(out, err, c.terminal, c.verbosity, clock);
        reporter.runStarted({}, {a, b});
        reporter.progressed({a, Phase::Connecting, QStringLiteral("connecting"), 0});
        reporter.progressed(progress(a, 50));
        reporter.targetFinished(results[0]);
        reporter.targetFinished(results[1]);
        reporter.runFinished(results, 1);
        EXPECT_EQ(QString::fromUtf8(out.data()), c.results);
        // Lines drawn in place are checked only for the cursor-up sequence and each status line,
        // not byte for byte.
        if (!c.progress.isEmpty()) {
            EXPECT_EQ(QString::fromUtf8(err.data()), c.progress);
        } else {
            EXPECT_TRUE(err.data().contains("\x1b[2A\r"));
            EXPECT_TRUE(err.data().contains(a.toUtf8() + "  done    slot 3 written"));
            EXPECT_TRUE(err.data().contains(b.toUtf8() + "  FAILED  silent"));
        }
    }
}

// The progress stream is a pipe here, since no terminal size is given.
TEST(TerminalReporter, IntoAPipeProgressIsALineAtEachStepAndEveryFewSecondsWhileItMoves)
{
    QBuffer out, err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    ManualClock clock;
    TerminalReporter reporter(out, err, std::nullopt, Verbosity::Normal, clock);
    const QString a = QStringLiteral("tcp 127.0.0.1:7001"), waiting = QStringLiteral("tcp 127.0.0.1:7002");
    reporter.runStarted({}, {a, waiting});
    const auto flashing = [&](int percent) {
        reporter.progressed({a, Phase::Flashing, QStringLiteral("flashing KT5VBL_1.BIN"), percent});
    };
    flashing(0);
    // The first report of a step is printed at once.
    EXPECT_EQ(err.data(), "tcp 127.0.0.1:7001: flashing KT5VBL_1.BIN 0%\n");  // the step starts: at once

    flashing(30);
    // The 30% line comes exactly one interval after the 0% line: not at interval − 1, but at the
    // interval.
    clock.advance(TerminalReporter::PipeProgressIntervalMs - 1);
    EXPECT_EQ(err.data().count('\n'), 1);
    clock.advance(1);
    EXPECT_TRUE(err.data().endsWith("tcp 127.0.0.1:7001: flashing KT5VBL_1.BIN 30%\n"));
    // Another interval with the percent unchanged prints nothing.
    clock.advance(TerminalReporter::PipeProgressIntervalMs);  // nothing moved: nothing repeated
    EXPECT_EQ(err.data().count('\n'), 2);
    flashing(60);
    clock.advance(TerminalReporter::PipeProgressIntervalMs);
    EXPECT_TRUE(err.data().endsWith("tcp 127.0.0.1:7001: flashing KT5VBL_1.BIN 60%\n"));

    // A new phase and text count as a new step and print at once, without waiting for the
    // interval.
    reporter.progressed({a, Phase::Verifying, QStringLiteral("verifying slot 1"), 0});
    EXPECT_TRUE(err.data().endsWith("tcp 127.0.0.1:7001: verifying slot 1 0%\n"));
    EXPECT_FALSE(err.data().contains(waiting.toUtf8()));  // a target waiting its turn says nothing
    EXPECT_FALSE(err.data().contains('\x1b'));

    reporter.targetFinished(result(a, Failure::None, "done"));
    reporter.runFinished({result(a, Failure::None, "done")}, 0);
    const QByteArray atEnd = err.data();
    // After runFinished, ten intervals pass with no output, so the periodic lines have stopped.
    clock.advance(10 * TerminalReporter::PipeProgressIntervalMs);
    EXPECT_EQ(err.data(), atEnd);
    EXPECT_TRUE(out.data().startsWith("tcp 127.0.0.1:7001: ok: done\n"));
}

// The last bar drawn before a target's line turns to "done" is the full one, even
// when the result follows the 100 % within the redraw interval.
TEST(TerminalReporter, OnATerminalTheBarReachesOneHundredPercentBeforeDone)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ManualClock clock;
    TerminalReporter reporter(out, out, TerminalSize{100, 40}, Verbosity::Normal, clock);
    const QString a = QStringLiteral("tcp 127.0.0.1:7001");
    reporter.runStarted({}, {a});
    // The clock never moves, so all three updates and the result fall within one redraw interval.
    for (int percent : {10, 91, 100})
        reporter.progressed({a, Phase::Flashing, QStringLiteral("flashing KT5VBL_1.BIN"), percent});
    reporter.targetFinished(result(a, Failure::None, "firmware downloaded"));
    const QByteArray drawn = out.data();
    const auto full = drawn.indexOf("[########################] 100%");
    ASSERT_GE(full, 0) << drawn.toStdString();
    EXPECT_LT(full, drawn.indexOf("done    firmware downloaded"));
}

// A terminal four lines high cannot hold five target lines.
TEST(TerminalReporter, ATerminalTooShortForEveryTargetGetsOneLineForAll)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ManualClock clock;
    TerminalReporter reporter(out, out, TerminalSize{100, 4}, Verbosity::Normal, clock);
    std::vector<QString> targets;
    for (int i = 1; i <= 5; ++i)
        targets.push_back(QStringLiteral("tcp 127.0.0.1:700%1").arg(i));
    reporter.runStarted({}, targets);
    // Running counts the writing and connecting targets (2). The 30% fits counting done as 100,
    // the writing target as 50 and the rest as 0: 150 / 5 = 30, which fills 7 of 24 cells.
    reporter.progressed(progress(targets[0], 50));
    reporter.progressed({targets[3], Phase::Waiting, QStringLiteral("waiting"), 0});  // its turn has not come
    reporter.progressed({targets[4], Phase::Connecting, QStringLiteral("connecting"), 0});
    reporter.targetFinished(result(targets[1], Failure::None, "done"));
    reporter.targetFinished(result(targets[2], Failure::NoAnswer, "silent"));
    // The output ends with '\n', so the last split piece is empty and the line before it is the
    // last one drawn.
    const QList<QByteArray> lines = out.data().split('\n');
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(
        "5 targets: 2 running, 1 waiting, 1 done, 1 failed  [#######-----------------]  30%"))
        << lines[lines.size() - 2].toStdString();
}

// Columns are padded to their widest entry plus two spaces. TIME is the elapsed time in seconds
// with one decimal: 1430 ms gives 1.4 s and 2004 ms gives 2.0 s.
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
