/*
 * Asks the kernel for a terminal's size; a descriptor that is a terminal but whose size query
 * fails or reports zero yields the 80 by 24 defaults.
 */
#include "cli/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace korvane::cli {

std::optional<TerminalSize> terminalSize(int fd)
{
    if (!::isatty(fd))
        return std::nullopt;
    TerminalSize size;
    winsize window{};
    // A failed ioctl or a zero column or row count leaves the defaults in place, so a terminal
    // always yields a size.
    if (::ioctl(fd, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
        size.columns = window.ws_col;
        size.rows = window.ws_row;
    }
    return size;
}

}  // namespace korvane::cli
