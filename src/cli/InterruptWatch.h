#pragma once
// Ctrl+C and termination requests (SIGINT, SIGTERM) for the command-line tool.
//
// The first of them calls `interrupted` from the event loop of the thread that made
// the watch. From that moment neither signal is caught any more: a second one ends
// the process at once by the signal's own default action (the shell then reports
// 130 for SIGINT, 143 for SIGTERM), whatever the event loop is doing, so a run
// that cannot wind down can always be ended.
//
// The signal handler puts the default actions back and writes one byte to a pipe
// the event loop watches; nothing else happens inside it. Both signals are held
// back while the handler runs, so two that arrive together are still a first and a
// second. A parent may start the tool with these signals blocked (they are
// inherited that way across exec); the watch unblocks them for its thread, which
// is where they would otherwise wait forever.
//
// Threads: create and destroy the watch on the thread whose event loop runs; the
// handler may run on any thread. One watch at a time. InterruptWatch.cpp is the
// POSIX implementation; another system brings its own behind this header.

#include <functional>
#include <memory>

namespace korvane::cli {

class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> interrupted);
    // Puts back the actions the signals had before.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace korvane::cli
