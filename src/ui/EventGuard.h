#pragma once
// Every event handler runs inside EventGuard::run. An error (std::exception) that a
// handler does not handle ends the whole user action in progress, the way an error
// ends a chain of nested change handlers, and the outermost handler shows it in the
// default error box; the event loop then goes on.
//
// Handlers nest: a handler that sets a slider runs the slider's handler inside the
// assignment, from within Qt's own code. An error must not unwind through Qt's
// frames, so a nested handler parks the error instead, and the code that made the
// assignment rethrows it once Qt has returned (rethrowPending, called by the
// control setters in ui/Controls.h).

#include <exception>
#include <functional>

namespace korvane {

class Dialogs;

class EventGuard {
public:
    // Runs handler. At the outermost level an escaping error is shown through dialogs;
    // inside another handler it is parked for rethrowPending().
    static void run(Dialogs& dialogs, const std::function<void()>& handler);
    // Rethrows an error parked by a nested handler, if any.
    static void rethrowPending();

private:
    static thread_local int depth_;
    static thread_local std::exception_ptr pending_;
};

}  // namespace korvane
