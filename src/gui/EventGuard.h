#pragma once
// Every handler of a control's event runs inside EventGuard::run. Operations report
// their failures as results, which the handlers show; an error that still escapes a
// handler (std::exception) ends that handler and is shown in the default error box,
// and the event loop goes on. Qt's own code never sees it.

#include "gui/Dialogs.h"

#include <QObject>

#include <functional>
#include <type_traits>
#include <utility>

namespace korvane {

class EventGuard {
public:
    static void run(Dialogs& dialogs, const std::function<void()>& handler);
};

namespace detail {
// Calls handler with the signal's arguments when it takes them, else with none.
template <typename Handler, typename... Args>
void callHandler(const Handler& handler, const Args&... args)
{
    if constexpr (std::is_invocable_v<const Handler&, const Args&...>)
        handler(args...);
    else
        handler();
}
}  // namespace detail

// handler, run inside the guard, for a signal connection; it takes the signal's
// arguments or none.
template <typename Handler>
auto guarded(Dialogs& dialogs, Handler handler)
{
    return [&dialogs, handler = std::move(handler)](const auto&... args) -> void {
        EventGuard::run(dialogs, [&] { detail::callHandler(handler, args...); });
    };
}

// Connects a control's signal to handler, run inside the guard.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection onEvent(Sender* sender, Signal signal, QObject* context, Dialogs& dialogs, Handler handler)
{
    return QObject::connect(sender, signal, context, guarded(dialogs, std::move(handler)));
}

}  // namespace korvane
