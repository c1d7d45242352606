/*
 * Shows a run's progress and results to a person, either by redrawing a block of lines in place on
 * a terminal or by appending lines to a pipe or file. runStarted builds one row per target, and
 * the other callbacks look rows up by target name, so events for names it was not given are
 * dropped. On a terminal a single-shot timer gathers progress into at most one redraw per
 * RedrawIntervalMs. Into a pipe a self-restarting timer repeats running targets' lines. Quiet is
 * folded into the pipe path by dropping the terminal size at construction.
 */
#include "cli/TerminalReporter.h"

#include <algorithm>

namespace korvane::cli {

namespace {

// Widths in characters: the bar's inner width, the padded progress text, and the cap on how far
// one long name widens the name column.
constexpr int BarWidth = 24;
constexpr int TextWidth = 22;
constexpr int LongestNameShown = 32;

QString bar(int percent)
{
    // Filled cells scale the clamped percent to BarWidth with integer division: 50 gives 24*50/100
    // = 12 '#' and 12 '-', and 99 gives 23 and 1.
    const int filled = BarWidth * std::clamp(percent, 0, 100) / 100;
    return QStringLiteral("[") + QString(filled, QLatin1Char('#')) + QString(BarWidth - filled, QLatin1Char('-')) +
           QStringLiteral("] ") + QStringLiteral("%1%").arg(percent, 3);
}

QString seconds(std::int64_t ms)
{
    // Milliseconds as seconds with one decimal: 1234 gives "1.2 s".
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
}

}  // namespace

TerminalReporter::TerminalReporter(QIODevice& results, QIODevice& progress, std::optional<TerminalSize> terminal,
                                   Verbosity verbosity, Clock& clock, QObject* parent)
    : QObject(parent),
      results_(results),
      progress_(progress),
      terminal_(verbosity == Verbosity::Quiet ? std::nullopt : terminal),
      verbosity_(verbosity),
      pipeTimer_(clock.createTimer())
{
    // Single shot, and progressed starts it only when it is idle, so a burst of updates within
    // RedrawIntervalMs ends in one redraw.
    redrawTimer_.setSingleShot(true);
    redrawTimer_.setInterval(RedrawIntervalMs);
    connect(&redrawTimer_, &QTimer::timeout, this, &TerminalReporter::redraw);
    // The pipe timer restarts itself after each printing and repeats until runFinished stops it.
    pipeTimer_->onTimeout = [this] {
        printProgressLines();
        pipeTimer_->start(PipeProgressIntervalMs);
    };
}

QString TerminalReporter::targetLine(const QString& name, int nameWidth, const TargetProgress& progress,
                                     const TargetResult* result, int width)
{
    // Names longer than nameWidth are not cut here; only the final left(width) bounds the line.
    QString line = name.leftJustified(nameWidth) + QStringLiteral("  ");
    if (!result)
        line += progress.text.leftJustified(TextWidth) + QLatin1Char(' ') + bar(progress.percent);
    else if (result->ok())
        line += QStringLiteral("done    ") + result->message;
    else
        line += QStringLiteral("FAILED  ") + result->message;
    return line.left(width);
}

QString TerminalReporter::summaryTable(const std::vector<TargetResult>& results)
{
    // The column is at least as wide as the TARGET header and grows to the longest target name,
    // with no cap, unlike the live rows.
    int nameWidth = int(QStringLiteral("TARGET").size());
    for (const TargetResult& result : results)
        nameWidth = std::max(nameWidth, int(result.target.size()));
    QString table = QStringLiteral("TARGET").leftJustified(nameWidth) + QStringLiteral("  RESULT  TIME     DETAILS\n");
    int succeeded = 0;
    for (const TargetResult& result : results) {
        succeeded += result.ok() ? 1 : 0;
        table += result.target.leftJustified(nameWidth) + QStringLiteral("  ") +
                 QString::fromLatin1(result.ok() ? "ok    " : "FAILED") + QStringLiteral("  ") +
                 seconds(result.elapsedMs).leftJustified(7) + QStringLiteral("  ") + result.message + QLatin1Char('\n');
    }
    // For example, three results with two ok give "2 of 3 targets succeeded, 1 failed"; when none
    // failed, the line just ends.
    const int failed = int(results.size()) - succeeded;
    table += QStringLiteral("%1 of %2 targets succeeded").arg(succeeded).arg(results.size());
    table += failed ? QStringLiteral(", %1 failed\n").arg(failed) : QStringLiteral("\n");
    return table;
}

void TerminalReporter::runStarted(const CommandSpec&, const std::vector<QString>& targets)
{
    for (const QString& target : targets) {
        Row entry;
        entry.progress.target = target;
        entry.progress.text = QStringLiteral("waiting");
        rows_.push_back(entry);
        // A name longer than LongestNameShown widens the column only to that cap, so one long name
        // does not push every bar to the right.
        nameWidth_ = std::max(nameWidth_, std::min(int(target.size()), LongestNameShown));
    }
    // On a terminal the waiting rows are drawn at once; into a pipe the periodic repeat starts,
    // unless quiet.
    if (terminal_)
        redraw();
    else if (!quiet())
        pipeTimer_->start(PipeProgressIntervalMs);
}

TerminalReporter::Row* TerminalReporter::row(const QString& target)
{
    // Linear search by name; with duplicate names the first row takes every event.
    const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.progress.target == target; });
    return it == rows_.end() ? nullptr : &*it;
}

void TerminalReporter::progressed(const TargetProgress& progress)
{
    Row* entry = row(progress.target);
    if (!entry)
        return;
    // Compared before the row is overwritten; only a change of phase or text counts as a new step,
    // and a change of percent alone does not.
    const bool newStep = progress.phase != entry->progress.phase || progress.text != entry->progress.text;
    entry->progress = progress;
    // Quiet still keeps the latest progress in the row but shows nothing.
    if (quiet())
        return;
    if (!terminal_) {
        // Into a pipe only a new step prints at once; percent changes wait for the periodic
        // repeat.
        if (newStep)
            printProgressLine(*entry);
        return;
    }
    // A full bar is drawn at once: the target's result, which replaces the bar,
    // follows at once and would leave the last drawn percent as the last one seen.
    if (progress.percent >= 100) {
        redrawTimer_.stop();
        redraw();
    } else if (!redrawTimer_.isActive()) {
        redrawTimer_.start();
    }
}

void TerminalReporter::deviceFound(const QString&, const DeviceInfo&) {}

void TerminalReporter::targetFinished(const TargetResult& result)
{
    Row* entry = row(result.target);
    if (!entry)
        return;
    // Stored before drawing: on a terminal the result replaces the row's bar in the redraw, and no
    // separate result line is written.
    entry->result = result;
    if (terminal_) {
        redraw();
        return;
    }
    if (result.ok()) {
        if (!quiet())
            write(results_, result.target + QStringLiteral(": ok: ") + result.message + QLatin1Char('\n'));
        return;
    }
    // Failures go to the progress stream even when quiet.
    write(progress_, result.target + QStringLiteral(": FAILED: ") + result.message + QLatin1Char('\n'));
}

void TerminalReporter::runFinished(const std::vector<TargetResult>& results, int)
{
    // Both timers stop first, so no redraw or repeated line lands after the summary table.
    redrawTimer_.stop();
    pipeTimer_->stop();
    if (terminal_)
        redraw();
    // The blank line sets the table apart from earlier progress output; quiet prints none to set
    // apart.
    write(results_, (quiet() ? QString() : QStringLiteral("\n")) + summaryTable(results));
}

void TerminalReporter::printProgressLines()
{
    for (Row& entry : rows_) {
        // Rows that have ended or are still waiting are skipped; only running ones repeat.
        if (!entry.result && entry.progress.phase != Phase::Waiting)
            printProgressLine(entry);
    }
}

void TerminalReporter::printProgressLine(Row& entry)
{
    const QString line = entry.progress.target + QStringLiteral(": ") + entry.progress.text +
                         QStringLiteral(" %1%").arg(entry.progress.percent);
    // A line identical to the row's last printed one is dropped, so a target that has not changed
    // prints nothing at the interval.
    if (line == entry.lastPrinted)
        return;
    entry.lastPrinted = line;
    write(progress_, line + QLatin1Char('\n'));
}

bool TerminalReporter::oneLineForAll() const
{
    // Each row needs a line; for example, a 24-row terminal switches to the single sum line once
    // there are 23 targets.
    return terminal_ && int(rows_.size()) > terminal_->rows - 2;
}

QString TerminalReporter::sumLine() const
{
    int running = 0, waiting = 0, done = 0, failed = 0, percents = 0;
    for (const Row& entry : rows_) {
        if (!entry.result && entry.progress.phase == Phase::Waiting)
            ++waiting;
        else if (!entry.result)
            ++running;
        else if (entry.result->ok())
            ++done;
        else
            ++failed;
        // An ok result counts as 100, while a failed one keeps its last progress percent.
        percents += entry.result && entry.result->ok() ? 100 : entry.progress.percent;
    }
    // Integer mean, 0 with no rows: 250 over 3 rows gives 83.
    const int mean = rows_.empty() ? 0 : percents / int(rows_.size());
    return QStringLiteral("%1 targets: %2 running, %3 waiting, %4 done, %5 failed  ")
               .arg(rows_.size())
               .arg(running)
               .arg(waiting)
               .arg(done)
               .arg(failed) +
           bar(mean);
}

void TerminalReporter::redraw()
{
    if (!terminal_)
        return;
    // A line as wide as the terminal would wrap and throw the count of lines off.
    const int width = std::max(20, terminal_->columns - 1);
    QString text;
    // ESC [nA moves the cursor up over the lines drawn last time and \r returns to column one, so
    // this draw overwrites them.
    if (linesDrawn_ > 0)
        text += QStringLiteral("\x1b[%1A\r").arg(linesDrawn_);
    QStringList lines;
    if (oneLineForAll()) {
        lines << sumLine().left(width);
    } else {
        for (const Row& entry : rows_)
            lines << targetLine(entry.progress.target, nameWidth_, entry.progress,
                                entry.result ? &*entry.result : nullptr, width);
    }
    for (const QString& line : lines)
        text += QStringLiteral("\x1b[2K") + line + QLatin1Char('\n');
    // Kept so that the next draw knows how far to move the cursor up.
    linesDrawn_ = int(lines.size());
    write(progress_, text);
}

void TerminalReporter::write(QIODevice& device, const QString& text)
{
    device.write(text.toUtf8());
}

}  // namespace korvane::cli
