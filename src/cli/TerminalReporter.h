#pragma once
// The run as a person sees it, on two streams: results (each target's result as a
// line, the summary table) go to the results stream, standard output; progress
// and diagnostics (progress lines, failures as they happen) go to the progress
// stream, standard error, so that `2>/dev/null` leaves the results and
// `>/dev/null` leaves what went wrong.
//
// When the progress stream is a terminal, one line per target with a bar and
// percent is redrawn in place while the targets run (the lines show each result
// once it is in, so no result lines are printed besides); a bar that reaches
// 100 % is drawn at once, before the target's line turns to its result. When the
// terminal has fewer rows than there are targets, one line sums up all of them
// instead. When the progress stream is no terminal (a pipe, a file) nothing is
// redrawn: a target's progress is a line at each change of what it does and every
// PipeProgressIntervalMs while it runs; each result is a line when it ends, an ok
// one on the results stream and a failure on the progress stream.
//
// Quiet shows no progress and no successful results: only failures as they happen
// and the summary table.
//
// Lives on the thread that runs the targets; its timers come from the clock given.

#include "cli/CommandLine.h"
#include "cli/Reporter.h"
#include "cli/Terminal.h"
#include "core/base/Clock.h"

#include <QIODevice>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace korvane::cli {

class TerminalReporter final : public QObject, public Reporter {
    Q_OBJECT
public:
    // Redrawn at most this often while targets run.
    static constexpr int RedrawIntervalMs = 100;
    // Into a pipe, a running target's progress is repeated this often.
    static constexpr int PipeProgressIntervalMs = 5000;

    // terminal: the size of the terminal the progress stream writes to; nothing when
    // it is none. results and progress may be the same device.
    TerminalReporter(QIODevice& results, QIODevice& progress, std::optional<TerminalSize> terminal,
                     Verbosity verbosity, Clock& clock, QObject* parent = nullptr);

    void runStarted(const CommandSpec& command, const std::vector<QString>& targets) override;
    void progressed(const TargetProgress& progress) override;
    void deviceFound(const QString& target, const DeviceInfo& info) override;
    void targetFinished(const TargetResult& result) override;
    void runFinished(const std::vector<TargetResult>& results, int exitStatus) override;

    // A target's line: its name padded to nameWidth, what it does, a bar and the
    // percent; once it has ended, its result. Cut to width characters.
    static QString targetLine(const QString& name, int nameWidth, const TargetProgress& progress,
                              const TargetResult* result, int width);
    // The table of every target's result and the count of those that succeeded.
    static QString summaryTable(const std::vector<TargetResult>& results);

private:
    struct Row {
        TargetProgress progress;
        std::optional<TargetResult> result;
        QString lastPrinted;  // into a pipe: the progress line printed last
    };
    Row* row(const QString& target);
    bool oneLineForAll() const;
    QString sumLine() const;
    void redraw();
    // Into a pipe: the progress line of each running target that changed since its
    // last one, or of every one when all is set.
    void printProgressLines();
    void printProgressLine(Row& entry);
    bool quiet() const { return verbosity_ == Verbosity::Quiet; }
    static void write(QIODevice& device, const QString& text);

    QIODevice& results_;
    QIODevice& progress_;
    std::optional<TerminalSize> terminal_;
    const Verbosity verbosity_;
    std::vector<Row> rows_;
    int nameWidth_ = 0;
    int linesDrawn_ = 0;
    QTimer redrawTimer_;
    std::unique_ptr<Timer> pipeTimer_;
};

}  // namespace korvane::cli
