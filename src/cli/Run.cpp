/*
 * Drives every target of a run. start() loads the command's input once and reports runStarted. It
 * takes the USB lock when needed and makes one TargetJob per target, wired to the reporter and to
 * targetFinished() with the job's index, then queues the jobs it does not refuse. startWaiting()
 * starts queued jobs while fewer than MaxLinksInFlight are in flight. targetFinished() stores the
 * result, frees the slot and starts the next job. After the last one it releases the lock, reports
 * runFinished and emits finished.
 */
#include "cli/Run.h"

#include <algorithm>

namespace korvane::cli {

Run::Run(Invocation invocation, LinkFactory& links, Clock& clock, Reporter& reporter, TraceSink* trace,
         UsbModeLock& usbModeLock, QObject* parent)
    : QObject(parent),
      invocation_(std::move(invocation)),
      links_(links),
      clock_(clock),
      reporter_(reporter),
      trace_(trace),
      usbModeLock_(usbModeLock)
{
}

Run::~Run() = default;

void Run::start()
{
    const CommandSpec& command = invocation_.command;
    // Shared and const: every job reads the same loaded input, so nothing is read from disk per
    // target.
    const auto input = std::make_shared<const CommandInput>(loadCommandInput(command, invocation_.targets));
    const std::vector<Target>& targets = invocation_.targets;

    std::vector<QString> names;
    for (const Target& target : targets)
        names.push_back(target.name());
    reporter_.runStarted(command, names);

    const bool usbWanted = std::any_of(targets.begin(), targets.end(),
                                       [](const Target& t) { return t.address.kind == LinkKind::Usb; });
    // The lock is only tried when some target is USB and the input loaded without a problem; with
    // a problem every job fails on InputRefused anyway.
    const bool usbRefused = usbWanted && input->problem.isEmpty() && !usbModeLock_.take();

    results_.resize(targets.size());
    running_ = targets.size();
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // Commands other than read have no output files, and their jobs get an empty path.
        const QString output = i < invocation_.outputFiles.size() ? invocation_.outputFiles[i] : QString();
        auto job = std::make_unique<TargetJob>(targets[i], command, input, output, links_, clock_, trace_);
        connect(job.get(), &TargetJob::progressed, this, [this](const TargetProgress& p) { reporter_.progressed(p); });
        connect(job.get(), &TargetJob::deviceFound, this,
                [this](const QString& target, const DeviceInfo& info) { reporter_.deviceFound(target, info); });
        connect(job.get(), &TargetJob::finished, this,
                [this, i](const TargetResult& result) { targetFinished(i, result); });
        jobs_.push_back(std::move(job));
    }
    // Refused jobs stay not started, so their end does not lower inFlight_; their result arrives
    // later through the event loop, once these connections exist.
    started_.assign(jobs_.size(), false);
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        if (usbRefused && jobs_[i]->target().address.kind == LinkKind::Usb)
            jobs_[i]->refuse(Failure::UsbModeTaken,
                             QStringLiteral("USB mode already used by another program!! (a window of the tool holds "
                                            "USB mode; choose COM or IP Address there, or close it)"));
        else
            waiting_.push_back(i);
    }
    // An interrupt that came before start() ends every job here, without starting any.
    if (interrupted_) {
        interrupt();
        return;
    }
    startWaiting();
    // Only jobs still queued after the first batch are reported as waiting: with 100 targets, 64
    // start and 36 are reported waiting.
    for (const std::size_t index : waiting_)
        reporter_.progressed({jobs_[index]->target().name(), Phase::Waiting, QStringLiteral("waiting"), 0});
}

void Run::startWaiting()
{
    while (!waiting_.empty() && inFlight_ < MaxLinksInFlight) {
        const std::size_t index = waiting_.front();
        waiting_.pop_front();
        started_[index] = true;
        ++inFlight_;
        jobs_[index]->start();
    }
}

void Run::interrupt()
{
    interrupted_ = true;
    // Queued jobs are refused so their elapsed time starts; the queue is emptied so startWaiting()
    // never starts them. fail() on jobs that already ended is ignored by their own guard.
    for (const std::size_t index : waiting_)
        jobs_[index]->refuse(Failure::Interrupted, QStringLiteral("interrupted"));
    waiting_.clear();
    for (auto& job : jobs_)
        job->fail(Failure::Interrupted, QStringLiteral("interrupted"));
}

void Run::targetFinished(std::size_t index, const TargetResult& result)
{
    results_[index] = result;
    reporter_.targetFinished(result);
    if (!result.ok())
        exitStatus_ = 1;
    // The job has closed its link: the next waiting target may open one.
    if (started_[index])
        --inFlight_;
    startWaiting();
    // running_ counts every job, refused ones too, so the run ends only when each has reported
    // once.
    if (--running_ > 0)
        return;
    usbModeLock_.release();
    std::vector<TargetResult> results;
    // Each index has a result by now, since every job reports its end once.
    for (const auto& r : results_)
        results.push_back(*r);
    reporter_.runFinished(results, exitStatus_);
    emit finished(exitStatus_);
}

}  // namespace korvane::cli
