#pragma once
// One run of the tool: a TargetJob per target, all started at once on this
// thread's event loop (each with a link of its own, whose reader is a thread of its
// own), their progress and results handed to the reporter, and the exit status
// once every target has ended: 0 when every one succeeded, 1 when any failed.
//
// What the command reads from disk is read once, before any link opens. USB
// targets need USB mode: the run takes the lock the window takes when USB is
// selected, holds it to the end, and when a window holds it fails its USB targets
// at once (the others run).

#include "cli/CommandLine.h"
#include "cli/Reporter.h"
#include "cli/TargetJob.h"
#include "core/link/UsbModeLock.h"

#include <QObject>

#include <memory>
#include <vector>

namespace korvane::cli {

class Run : public QObject {
    Q_OBJECT
public:
    // Everything given must outlive the run; trace may be null.
    Run(Invocation invocation, LinkFactory& links, Clock& clock, Reporter& reporter, TraceSink* trace,
        UsbModeLock& usbModeLock, QObject* parent = nullptr);
    ~Run() override;

    // Starts every target; finished() follows once all have ended.
    void start();
    // Ends every target still running as interrupted.
    void interrupt();
    int exitStatus() const { return exitStatus_; }

signals:
    void finished(int exitStatus);

private:
    void targetFinished(std::size_t index, const TargetResult& result);

    const Invocation invocation_;
    LinkFactory& links_;
    Clock& clock_;
    Reporter& reporter_;
    TraceSink* trace_;
    UsbModeLock& usbModeLock_;
    std::vector<std::unique_ptr<TargetJob>> jobs_;
    std::vector<std::optional<TargetResult>> results_;
    std::size_t running_ = 0;
    int exitStatus_ = 0;
};

}  // namespace korvane::cli
