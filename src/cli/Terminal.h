#pragma once
// What the tool needs to know of the terminal its output goes to.

#include <optional>

namespace korvane::cli {

struct TerminalSize {
    int columns = 80;
    int rows = 24;
};

// The size of the terminal on file descriptor fd; nothing when fd is no terminal
// (a pipe or a file), where output is not redrawn in place.
std::optional<TerminalSize> terminalSize(int fd);

}  // namespace korvane::cli
