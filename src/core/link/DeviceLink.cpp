/*
 * Implements the parts every link shares: naming an address, sending bytes to an optional trace
 * sink, and posting outcomes to the event loop. post() stamps each step with the current epoch.
 * enterClosed() moves to Closed and bumps the epoch, so steps queued before a close never run, and
 * failOpening() relies on that.
 */
#include "core/link/DeviceLink.h"

#include "core/link/Envelope.h"

namespace korvane {

QString describeLink(const LinkAddress& address)
{
    switch (address.kind) {
    case LinkKind::Serial:
        return QStringLiteral("serial ") + address.target;
    case LinkKind::Usb:
        return address.target.isEmpty() ? QStringLiteral("usb") : QStringLiteral("usb ") + address.target;
    case LinkKind::Tcp:
        return QStringLiteral("tcp %1:%2").arg(address.target).arg(address.port);
    }
    // Reached only for a kind value outside the enum, giving an empty name.
    return {};
}

void DeviceLink::trace(Clock& clock, TraceDirection direction, TraceKind kind, const std::uint8_t* data, int count)
{
    if (!traceSink_)
        return;
    traceSink_->record({clock.monotonicNs(), direction, describeLink(address()), kind,
                        QByteArray(reinterpret_cast<const char*>(data), count)});
}

void DeviceLink::traceReceivedEnvelope(Clock& clock, const Reception& reception, const std::uint8_t* arrived,
                                       int count)
{
    // A command reply is traced as the 12-byte frame taken from offset 8, not as the whole
    // arrival.
    if (envelopeCode(reception.envelope) == CommandEnvelopeCode)
        trace(clock, TraceDirection::Received, TraceKind::Frame, reception.reply.data(), FrameSize);
    else
        trace(clock, TraceDirection::Received, TraceKind::Packet, arrived, count);
}

void DeviceLink::post(std::function<void()> step)
{
    QMetaObject::invokeMethod(
        this,
        [this, epoch = postEpoch_, step = std::move(step)] {
            // forgetPosted() increments postEpoch_, so a step posted before that finds a different
            // epoch and is skipped.
            if (epoch == postEpoch_)
                step();
        },
        Qt::QueuedConnection);
}

void DeviceLink::failOpening(const QString& message)
{
    // Opening until the failure is reported: a close() before that reports the close
    // instead, as for any link still opening.
    setState(State::Opening);
    post([this, message] {
        setState(State::Closed);
        emit openFailed(message);
    });
}

void DeviceLink::enterClosed(CloseReason reason)
{
    // closed(reason) follows only a change from Opening or Open, so closing a closed link emits
    // nothing; the state and epoch change before the emit.
    const bool wasActive = state_ != State::Closed;
    state_ = State::Closed;
    forgetPosted();
    if (wasActive)
        emit closed(reason);
}

}  // namespace korvane
