/*
 * Holds the bytes of each send the transport could not take at once, in order, with a deadline
 * tick for the unit's first byte. Only the head can be partly sent. send() writes directly only
 * while nothing waits, and drain() sends on when the transport has room. Units not yet begun are
 * dropped once overdue. settle() runs after every change, so the writable watch and the single
 * timer follow the first unbegun unit, and handlers run last.
 */
#include "core/link/SendQueue.h"

#include <algorithm>
#include <optional>

namespace korvane {

namespace {
// Ticks wrap at 2^32: the signed distance tells which comes first.
int msUntil(std::uint32_t deadline, std::uint32_t now)
{
    // Example: deadline 5 with now at 0xFFFFFFFE gives 7 after wrapping, so the deadline is still
    // 7 ms ahead.
    return static_cast<std::int32_t>(deadline - now);
}
}  // namespace

SendQueue::SendQueue(Clock& clock, int timeoutMs, Transport transport, Handlers handlers)
    : clock_(clock),
      timeoutMs_(timeoutMs),
      transport_(std::move(transport)),
      handlers_(std::move(handlers)),
      timer_(clock.createTimer())
{
    timer_->onTimeout = [this] { timeUp(); };
}

SendQueue::~SendQueue() = default;

LinkResult<void> SendQueue::send(const std::uint8_t* data, int count)
{
    int sent = 0;
    // A direct write while units wait would put these bytes ahead of them on the stream.
    if (units_.empty()) {
        const LinkResult<int> taken = transport_.write(data, count);
        if (!taken)
            return LinkFailure{taken.error()};
        if (*taken >= count)
            return {};
        // A partial take queues the unit as begun. Of 10 bytes, 4 taken leaves sent = 4, so the
        // unit is always finished and never dropped.
        sent = *taken;
    }
    units_.push_back({std::vector<std::uint8_t>(data, data + count), sent,
                      clock_.tickMs() + static_cast<std::uint32_t>(timeoutMs_)});
    settle();
    return {};
}

void SendQueue::drain()
{
    // Overdue units go before any write, so a unit whose time is up is not begun late.
    const int dropped = dropOverdue();
    std::optional<std::string> failure;
    while (!units_.empty()) {
        Unit& head = units_.front();
        const int rest = static_cast<int>(head.bytes.size()) - head.sent;
        const LinkResult<int> taken = transport_.write(head.bytes.data() + head.sent, rest);
        if (!taken) {
            failure = taken.error();
            units_.clear();  // nothing that waits can go out any more
            break;
        }
        // No room now: the rest waits for the next drain() call.
        if (*taken == 0)
            break;
        head.sent += *taken;
        if (head.sent >= static_cast<int>(head.bytes.size()))
            units_.pop_front();
    }
    settle();
    if (failure) {
        if (handlers_.failed)
            handlers_.failed(*failure);
    } else if (dropped > 0 && handlers_.overdue) {
        handlers_.overdue(dropped);
    }
}

std::deque<SendQueue::Unit>::iterator SendQueue::firstNotBegun()
{
    // Only the head can have begun.
    return units_.begin() + ((!units_.empty() && units_.front().sent > 0) ? 1 : 0);
}

void SendQueue::dropWaiting()
{
    units_.erase(firstNotBegun(), units_.end());
    settle();
}

void SendQueue::clear()
{
    units_.clear();
    timer_->stop();
}

int SendQueue::queuedBytes() const
{
    int bytes = 0;
    for (const Unit& unit : units_)
        bytes += static_cast<int>(unit.bytes.size()) - unit.sent;
    return bytes;
}

int SendQueue::dropOverdue()
{
    const std::uint32_t now = clock_.tickMs();
    const auto firstWaiting = firstNotBegun();
    auto firstKept = firstWaiting;
    // This stops at the first unit still in time. Later units were queued later with the same
    // time-out, so their deadlines are no earlier.
    while (firstKept != units_.end() && msUntil(firstKept->deadline, now) <= 0)
        ++firstKept;
    const int dropped = static_cast<int>(firstKept - firstWaiting);
    units_.erase(firstWaiting, firstKept);
    return dropped;
}

void SendQueue::timeUp()
{
    const int dropped = dropOverdue();
    settle();
    if (dropped > 0 && handlers_.overdue)
        handlers_.overdue(dropped);
}

void SendQueue::settle()
{
    transport_.watchWritable(!units_.empty());
    const auto waiting = firstNotBegun();
    if (waiting == units_.end()) {
        timer_->stop();
        return;
    }
    // Armed once per deadline: timers due at one moment fire in the order they were
    // started, and a drop must come before a time-out armed after the send (a
    // sequence's reply time-out), not behind it.
    if (timer_->isActive() && armedFor_ == waiting->deadline)
        return;
    armedFor_ = waiting->deadline;
    // A deadline already passed gives 0, so the timer fires at once.
    timer_->start(std::max(0, msUntil(waiting->deadline, clock_.tickMs())));
}

}  // namespace korvane
