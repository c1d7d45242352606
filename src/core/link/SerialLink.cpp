#include "core/link/SerialLink.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace korvane {

SerialLink::SerialLink(LinkAddress address, std::unique_ptr<SerialPort> port, Clock& clock, QObject* parent)
    : DeviceLink(parent), address_(std::move(address)), port_(std::move(port)), clock_(clock), settle_(clock.createTimer())
{
    settle_->onTimeout = [this] { settled(); };
    port_->onBytesReceived = [this] { bytesArrived(); };
    port_->onDeviceGone = [this] { deviceGone(); };
}

SerialLink::~SerialLink()
{
    port_->onBytesReceived = nullptr;
    port_->onDeviceGone = nullptr;
    settle_->stop();
    port_->close();
}

void SerialLink::open()
{
    if (state() != State::Closed)
        return;
    forgetPosted();
    try {
        port_->open(address_.target.toStdString());
    } catch (const LinkError& error) {
        failOpening(QString::fromStdString(error.what()));
        return;
    }
    setState(State::Opening);
    settle_->start(SettleMs);
}

void SerialLink::settled()
{
    port_->purge();
    setState(State::Open);
    emit opened();
}

void SerialLink::close()
{
    settle_->stop();
    port_->close();
    enterClosed(CloseReason::Requested);
}

void SerialLink::deviceGone()
{
    if (state() == State::Closed)
        return;
    settle_->stop();
    port_->close();
    enterClosed(CloseReason::DeviceGone);
}

DeviceLink::SendResult SerialLink::sendFrame(const Frame& frame)
{
    try {
        port_->write(frame.data(), FrameSize);
    } catch (const LinkError& error) {
        return {false, QString::fromStdString(error.what())};
    }
    trace(clock_, TraceDirection::Sent, TraceKind::Frame, frame.data(), FrameSize);
    return {};
}

void SerialLink::discardInput()
{
    port_->purge();
}

void SerialLink::bytesArrived()
{
    // Before the link is open, arrivals wait for the purge at the end of the settle.
    if (state() != State::Open)
        return;
    const int waiting = port_->waitingCount();
    if (waiting < ReplyMinimum)
        return;
    std::array<std::uint8_t, ReadMaximum> bytes{};
    const int read = port_->read(bytes.data(), std::min(waiting, ReadMaximum));
    if (read < ReplyMinimum)
        return;
    trace(clock_, TraceDirection::Received, TraceKind::Frame, bytes.data(), read);
    Reception reception;
    std::memcpy(reception.reply.data(), bytes.data(), FrameSize);
    emit received(reception);
}

}  // namespace korvane
