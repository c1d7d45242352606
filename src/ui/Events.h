#pragma once
// Connects a control's signal to a handler that runs inside the event guard.
// Handlers take no arguments: they read the control's state themselves.

#include "ui/Dialogs.h"
#include "ui/EventGuard.h"

#include <QObject>
#include <utility>

namespace korvane {

template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection onEvent(Sender* sender, Signal signal, QObject* context, Dialogs& dialogs, Handler handler)
{
    return QObject::connect(sender, signal, context, [&dialogs, handler = std::move(handler)]() {
        EventGuard::run(dialogs, handler);
    });
}

}  // namespace korvane
