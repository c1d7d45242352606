/*
 * Runs a handler and turns any exception into the default error box, so it never reaches the event
 * loop.
 */
#include "gui/EventGuard.h"

#include <exception>

namespace korvane {

void EventGuard::run(Dialogs& dialogs, const std::function<void()>& handler)
{
    QString message;
    try {
        handler();
        return;
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    dialogs.defaultErrorBox(defaultErrorText(message));
}

}  // namespace korvane
