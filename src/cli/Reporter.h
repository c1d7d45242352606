#pragma once
// Where a run tells what happens: on a terminal as progress lines and a summary
// table (TerminalReporter), for scripts as one JSON object per event and result
// (JsonReporter).

#include "cli/CommandLine.h"
#include "cli/TargetResult.h"

#include <vector>

namespace korvane::cli {

class Reporter {
public:
    virtual ~Reporter() = default;
    // Before anything else: the targets in their order.
    virtual void runStarted(const CommandSpec& command, const std::vector<QString>& targets) = 0;
    virtual void progressed(const TargetProgress& progress) = 0;
    virtual void deviceFound(const QString& target, const DeviceInfo& info) = 0;
    virtual void targetFinished(const TargetResult& result) = 0;
    // Last: every target's result in the targets' order, and the exit status.
    virtual void runFinished(const std::vector<TargetResult>& results, int exitStatus) = 0;
};

}  // namespace korvane::cli
