#include "ui/EventGuard.h"

#include "ui/Dialogs.h"

#include <QString>
#include <stdexcept>

namespace korvane {

thread_local int EventGuard::depth_ = 0;
thread_local std::exception_ptr EventGuard::pending_;

namespace {
struct DepthScope {
    int& depth;
    explicit DepthScope(int& d) : depth(d) { ++depth; }
    ~DepthScope() { --depth; }
};

QString messageOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
}  // namespace

void EventGuard::run(Dialogs& dialogs, const std::function<void()>& handler)
{
    std::exception_ptr error;
    {
        DepthScope scope(depth_);
        try {
            handler();
            rethrowPending();
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (!error)
        return;
    if (depth_ > 0) {
        pending_ = error;  // the assignment that raised this handler rethrows it
        return;
    }
    pending_ = nullptr;
    dialogs.defaultErrorBox(defaultErrorText(messageOf(error)));
}

void EventGuard::rethrowPending()
{
    if (pending_) {
        auto error = pending_;
        pending_ = nullptr;
        std::rethrow_exception(error);
    }
}

}  // namespace korvane
