#pragma once
// Where a read puts each target's values. -o names a file, or a pattern in which
// {target} stands for the target's file tag (Target::fileTag) and {slot} for the
// slot number; without -o every target gets "{target}-slot{slot}.ZLT" in the
// current folder. Several targets need {target} in the pattern, and no two targets
// may end up with the same file: a run never writes one file twice. "-o -" puts the
// 104 bytes on standard output instead (one target only), and the run's report then
// goes to standard error.

#include "cli/CommandLine.h"
#include "cli/Targets.h"

#include <QString>

#include <vector>

namespace korvane::cli {

inline constexpr const char* DefaultOutputPattern = "{target}-slot{slot}.ZLT";
inline constexpr const char* StandardOutputName = "-";

// Whether path is "-", standard output.
bool isStandardOutput(const QString& path);
// Whether invocation's read writes its values to standard output.
bool writesToStandardOutput(const Invocation& invocation);

struct OutputFiles {
    std::vector<QString> paths;  // one per target, in their order
    QString error;               // why the pattern does not do
};

OutputFiles readOutputFiles(const QString& pattern, const std::vector<Target>& targets, int slot);

}  // namespace korvane::cli
