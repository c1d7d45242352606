/*
 * Runs a serial port on the owner's thread as a DeviceLink. open() opens the port and starts the
 * settle timer. When the timer ends, settled() purges the port and reports the link open. Frames
 * go out through a SendQueue wired to the port's write and writable watch, and its time-out and
 * failure handlers both end in sendFailed. The port's callbacks drive reception, draining and
 * device loss. releasePort() is the one teardown shared by close(), device loss and destruction.
 */
#include "core/link/SerialLink.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace korvane {

SerialLink::SerialLink(LinkAddress address, std::unique_ptr<SerialPort> port, Clock& clock, QObject* parent)
    : DeviceLink(parent),
      address_(std::move(address)),
      port_(std::move(port)),
      clock_(clock),
      settle_(clock.createTimer()),
      sendQueue_(clock, SendTimeoutMs,
                 SendQueue::Transport{[this](const std::uint8_t* data, int count) { return port_->write(data, count); },
                                      [this](bool on) { port_->watchWritable(on); }},
                 SendQueue::Handlers{[this](int) { framesOverdue(); },
                                     [this](const std::string& message) {
                                         emit sendFailed(QString::fromStdString(message));
                                     }})
{
    settle_->onTimeout = [this] { settled(); };
    port_->onBytesReceived = [this] { bytesArrived(); };
    port_->onWritable = [this] { sendQueue_.drain(); };
    port_->onDeviceGone = [this] { deviceGone(); };
}

SerialLink::~SerialLink()
{
    // The callbacks are cleared first, so nothing the port raises during teardown reaches a link
    // being destroyed.
    port_->onBytesReceived = nullptr;
    port_->onWritable = nullptr;
    port_->onDeviceGone = nullptr;
    settle_->stop();
    releasePort();
}

void SerialLink::open()
{
    if (state() != State::Closed)
        return;
    forgetPosted();
    const LinkResult<void> opened = port_->open(address_.target.toStdString());
    if (!opened) {
        // A failed open leaves the port closed and the state Closed.
        failOpening(QString::fromStdString(opened.error()));
        return;
    }
    setState(State::Opening);
    settle_->start(SettleMs);
}

void SerialLink::settled()
{
    // Discards whatever arrived or waited during the settle, since bytesArrived() ignored it.
    port_->purge();
    setState(State::Open);
    emit opened();
}

void SerialLink::releasePort()
{
    // clear() does not call settle(), so the writable watch is switched off explicitly before
    // closing.
    sendQueue_.clear();
    port_->watchWritable(false);
    port_->close();
}

void SerialLink::close()
{
    settle_->stop();
    releasePort();
    enterClosed(CloseReason::Requested);
}

void SerialLink::deviceGone()
{
    // A link already closed has released its port, so a late notice changes nothing.
    if (state() == State::Closed)
        return;
    settle_->stop();
    releasePort();
    enterClosed(CloseReason::DeviceGone);
}

DeviceLink::SendResult SerialLink::sendFrame(const Frame& frame)
{
    const LinkResult<void> sent = sendQueue_.send(frame.data(), FrameSize);
    if (!sent)
        return {false, QString::fromStdString(sent.error())};
    trace(clock_, TraceDirection::Sent, TraceKind::Frame, frame.data(), FrameSize);
    return {};
}

void SerialLink::framesOverdue()
{
    // The port has taken nothing for 2 s: what waits behind the frame would reach
    // the processor late and out of turn, so it goes too, and one failed send
    // (as a write that timed out) tells of them all.
    sendQueue_.dropWaiting();
    // The system's timed-out code goes into the same message a refused write would give.
    emit sendFailed(QString::fromStdString(serialWriteFailure(ETIMEDOUT)));
}

void SerialLink::discardInput()
{
    port_->purgeInput();
}

void SerialLink::bytesArrived()
{
    // Before the link is open, arrivals wait for the purge at the end of the settle.
    if (state() != State::Open)
        return;
    const int waiting = port_->waitingCount();
    // Too few bytes stay in the driver. At the next arrival the count is read again, for example 7
    // and then 5 more make 12.
    if (waiting < ReplyMinimum)
        return;
    std::array<std::uint8_t, ReadMaximum> bytes{};
    // The read is capped at ReadMaximum. Bytes beyond it stay waiting for the next arrival.
    const int read = port_->read(bytes.data(), std::min(waiting, ReadMaximum));
    if (read < ReplyMinimum)
        return;
    trace(clock_, TraceDirection::Received, TraceKind::Frame, bytes.data(), read);
    Reception reception;
    // All bytes read are traced, but only the first FrameSize of them become the reply.
    std::memcpy(reception.reply.data(), bytes.data(), FrameSize);
    emit received(reception);
}

}  // namespace korvane
