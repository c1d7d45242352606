#include "ui/EventGuard.h"

#include "ui/Dialogs.h"

#include <QString>
#include <stdexcept>
#include <utility>

namespace korvane {

thread_local int EventGuard::depth_ = 0;
thread_local int EventGuard::raisingDepth_ = -1;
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
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (!error)
        return;
    // Raised by an assignment inside another handler, which rethrows it once Qt has
    // returned; the first error of the assignment is the one that ends the action.
    if (depth_ > 0 && raisingDepth_ == depth_) {
        if (!pending_)
            pending_ = error;
        return;
    }
    dialogs.defaultErrorBox(defaultErrorText(messageOf(error)));
}

void EventGuard::raising(const std::function<void()>& assignment)
{
    // An assignment made by a handler raised by an outer assignment keeps its own
    // error apart from the outer one's.
    const int outerDepth = std::exchange(raisingDepth_, depth_);
    std::exception_ptr outerPending = std::exchange(pending_, nullptr);
    try {
        assignment();
    } catch (...) {
        raisingDepth_ = outerDepth;
        pending_ = std::move(outerPending);
        throw;
    }
    raisingDepth_ = outerDepth;
    std::exception_ptr error = std::exchange(pending_, std::move(outerPending));
    if (error)
        std::rethrow_exception(error);
}

}  // namespace korvane
