#pragma once
// One run of the tool: a TargetJob per target on this thread's event loop (each
// with a link of its own, whose reader is a thread of its own), their progress and
// results handed to the reporter, and the exit status once every target has
// ended: 0 when every one succeeded, 1 when any failed.
//
// At most MaxLinksInFlight targets have a link open or opening at once, so that a
// run of hundreds of targets never runs out of file descriptors; the others wait
// in their order (reported as waiting) and start as earlier ones end.
//
// An interrupt ends every target that has not ended as interrupted: those running
// close their links, those waiting never open one. An interrupt that comes before
// start() makes start() end every target so.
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

#include <deque>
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

    // Targets with a link open or opening at once, at most.
    static constexpr std::size_t MaxLinksInFlight = 64;

    // Starts the targets; finished() follows once all have ended.
    void start();
    // Ends every target that has not ended as interrupted.
    void interrupt();
    int exitStatus() const { return exitStatus_; }

signals:
    void finished(int exitStatus);

private:
    // Starts waiting targets while fewer than MaxLinksInFlight run.
    void startWaiting();
    void targetFinished(std::size_t index, const TargetResult& result);

    const Invocation invocation_;
    LinkFactory& links_;
    Clock& clock_;
    Reporter& reporter_;
    TraceSink* trace_;
    UsbModeLock& usbModeLock_;
    std::vector<std::unique_ptr<TargetJob>> jobs_;
    std::vector<std::optional<TargetResult>> results_;
    std::deque<std::size_t> waiting_;  // indices of jobs not started yet, in order
    std::vector<bool> started_;
    std::size_t inFlight_ = 0;         // started and not ended
    std::size_t running_ = 0;          // not ended
    bool interrupted_ = false;
    int exitStatus_ = 0;
};

}  // namespace korvane::cli
