#pragma once
// Every event handler runs inside EventGuard::run. An error (std::exception) that a
// handler does not handle ends the whole user action in progress, the way an error
// ends a chain of nested change handlers, and is shown in the default error box; the
// event loop then goes on.
//
// Handlers nest: a handler that sets a slider runs the slider's handler inside the
// assignment, from within Qt's own code. An error must not unwind through Qt's
// frames, so the handler the assignment raised parks its error instead, and the code
// that made the assignment rethrows it once Qt has returned (raising(), used by the
// control setters in ui/Controls.h). Only a handler raised by such an assignment
// parks its error: a handler that runs while another one waits in a modal dialog
// (a reply, a timer, a device change) shows its own error at once.

#include <exception>
#include <functional>

namespace korvane {

class Dialogs;

class EventGuard {
public:
    // Runs handler. An escaping error is parked for the assignment that raised the
    // handler when one waits for it, and shown through dialogs otherwise.
    static void run(Dialogs& dialogs, const std::function<void()>& handler);
    // Makes an assignment that may raise handlers inside it, and rethrows the first
    // error one of them parked.
    static void raising(const std::function<void()>& assignment);

private:
    static thread_local int depth_;
    // Depth of the code whose assignment is running now, -1 when none is: a handler
    // that runs one level below it was raised by that assignment.
    static thread_local int raisingDepth_;
    static thread_local std::exception_ptr pending_;
};

}  // namespace korvane
