#pragma once
// The run as a person at a terminal sees it: one line per target with a bar and
// percent, redrawn in place while the targets run, then a summary table. Where the
// output is no terminal (a pipe, a file) nothing is redrawn: each target's result
// is printed as one line when it ends, and the table at the end. When a terminal
// has fewer rows than there are targets, one line sums up all of them instead:
// how many run, wait for their turn, are done and failed.

#include "cli/Reporter.h"
#include "cli/Terminal.h"

#include <QIODevice>
#include <QObject>
#include <QTimer>

#include <optional>
#include <vector>

namespace korvane::cli {

class TerminalReporter final : public QObject, public Reporter {
    Q_OBJECT
public:
    // Redrawn at most this often while targets run.
    static constexpr int RedrawIntervalMs = 100;

    // terminal: the size of the terminal out writes to; nothing when out is none.
    TerminalReporter(QIODevice& out, std::optional<TerminalSize> terminal, QObject* parent = nullptr);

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
    };
    Row* row(const QString& target);
    bool oneLineForAll() const;
    QString sumLine() const;
    void redraw();
    void write(const QString& text);

    QIODevice& out_;
    std::optional<TerminalSize> terminal_;
    std::vector<Row> rows_;
    int nameWidth_ = 0;
    int linesDrawn_ = 0;
    QTimer redrawTimer_;
};

}  // namespace korvane::cli
