#pragma once
// Where a read puts each target's values. -o names a file, or a pattern in which
// {target} stands for the target's file tag (Target::fileTag) and {slot} for the
// slot number; without -o every target gets "{target}-slot{slot}.ZLT" in the
// current folder. Several targets need {target} in the pattern, and no two targets
// may end up with the same file: a run never writes one file twice.

#include "cli/Targets.h"

#include <QString>

#include <vector>

namespace korvane::cli {

inline constexpr const char* DefaultOutputPattern = "{target}-slot{slot}.ZLT";

struct OutputFiles {
    std::vector<QString> paths;  // one per target, in their order
    QString error;               // why the pattern does not do
};

OutputFiles readOutputFiles(const QString& pattern, const std::vector<Target>& targets, int slot);

}  // namespace korvane::cli
