#pragma once
// What a command takes from disk, read once for all targets before any link opens:
// the settings file of write, the firmware image of flash. When it cannot be had,
// every target fails with the same words and no link is opened.

#include "cli/CommandLine.h"
#include "core/firmware/FirmwareImage.h"
#include "core/params/ParameterSet.h"

#include <QString>

#include <memory>
#include <optional>

namespace korvane::cli {

struct CommandInput {
    QString problem;                               // non-empty: why the command cannot run
    std::optional<ParameterValues> settings;       // write: the 22 values of the file
    std::shared_ptr<const FirmwareImage> image;    // flash
};

CommandInput loadCommandInput(const CommandSpec& command);

}  // namespace korvane::cli
