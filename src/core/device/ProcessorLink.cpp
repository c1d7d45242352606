/*
 * Forwards the DeviceLink interface to one transport at a time, which the factory makes anew for
 * each openTo() and whose signals are re-emitted here. A transport that closes or fails to open is
 * disconnected and moved to setAside_ rather than destroyed. Each transport signal handler runs
 * inside a SignalScope, which counts how deep such handlers are nested. Set-aside transports are
 * deleted by a queued call only once that count is back to zero, so a handler running a nested
 * event loop never sees its own sender deleted beneath it.
 */
#include "core/device/ProcessorLink.h"

namespace korvane {

ProcessorLink::ProcessorLink(LinkFactory& factory, QObject* parent) : DeviceLink(parent), factory_(factory) {}

ProcessorLink::~ProcessorLink() = default;

LinkAddress ProcessorLink::address() const
{
    // While no transport exists (never opened, or set aside after closing), the last address asked
    // for is reported.
    return transport_ ? transport_->address() : address_;
}

bool ProcessorLink::openTo(const LinkAddress& address)
{
    if (state() != State::Closed)
        return false;
    address_ = address;
    // address_ is kept even when the factory returns null, so open() retries that same address;
    // the state stays Closed and nothing is connected.
    transport_ = factory_.createLink(address);
    if (!transport_)
        return false;
    // The sink is given before open(), so the transport's traffic is traced from its first frame.
    transport_->setTraceSink(traceSink_);
    connect(transport_.get(), &DeviceLink::opened, this, &ProcessorLink::transportOpened);
    connect(transport_.get(), &DeviceLink::openFailed, this, &ProcessorLink::transportFailed);
    connect(transport_.get(), &DeviceLink::closed, this, &ProcessorLink::transportClosed);
    connect(transport_.get(), &DeviceLink::received, this, &ProcessorLink::transportReceived);
    connect(transport_.get(), &DeviceLink::sendFailed, this, &ProcessorLink::transportSendFailed);
    // Opening is set before open() so that any report open() makes arrives after it and can move
    // the state on from there.
    setState(State::Opening);
    transport_->open();
    return true;
}

void ProcessorLink::close()
{
    // The transport reports its close (when it was open or opening) through
    // transportClosed, which reports it here.
    if (transport_)
        transport_->close();
}

DeviceLink::SendResult ProcessorLink::sendFrame(const Frame& frame)
{
    if (!transport_)
        return {false, QStringLiteral("No link is open")};
    return transport_->sendFrame(frame);
}

bool ProcessorLink::offersDownload() const
{
    return transport_ && transport_->offersDownload();
}

bool ProcessorLink::sendPacket(const Envelope& packet)
{
    return transport_ && transport_->sendPacket(packet);
}

void ProcessorLink::discardInput()
{
    if (transport_)
        transport_->discardInput();
}

void ProcessorLink::traceTransportsTo(TraceSink* sink)
{
    traceSink_ = sink;
    if (transport_)
        transport_->setTraceSink(sink);
}

ProcessorLink::SignalScope::~SignalScope()
{
    // Only the outermost scope to end schedules the disposal; nested scopes just decrement the
    // count.
    if (--link_.inTransportSignal_ == 0 && link_.disposalPending_)
        link_.scheduleDisposal();
}

void ProcessorLink::transportOpened()
{
    SignalScope scope(*this);
    setState(State::Open);
    emit opened();
}

void ProcessorLink::transportFailed(const QString& message)
{
    SignalScope scope(*this);
    // The transport is moved aside before the state becomes Closed and the signal goes out, so a
    // handler that calls openTo() finds transport_ empty and does not destroy the old one while it
    // is still inside its signal.
    setTransportAside();
    setState(State::Closed);
    emit openFailed(message);
}

void ProcessorLink::transportClosed(CloseReason reason)
{
    SignalScope scope(*this);
    setTransportAside();
    enterClosed(reason);
}

void ProcessorLink::transportReceived(const Reception& reception)
{
    SignalScope scope(*this);
    emit received(reception);
}

void ProcessorLink::transportSendFailed(const QString& message)
{
    SignalScope scope(*this);
    emit sendFailed(message);
}

void ProcessorLink::setTransportAside()
{
    if (!transport_)
        return;
    // Disconnected so that nothing the set-aside transport emits later reaches this link.
    transport_->disconnect(this);
    setAside_.push_back(std::move(transport_));
    disposalPending_ = true;
}

void ProcessorLink::scheduleDisposal()
{
    disposalPending_ = false;
    // Queued, so the deletion runs from the event loop after the current signal has returned.
    QMetaObject::invokeMethod(this, [this] { disposeSetAside(); }, Qt::QueuedConnection);
}

void ProcessorLink::disposeSetAside()
{
    // A nested event loop can run this call while a signal is still being handled; the flag makes
    // the last SignalScope to end schedule it again.
    if (inTransportSignal_ > 0) {
        disposalPending_ = true;  // a nested event loop: wait for the signal to return
        return;
    }
    setAside_.clear();
}

}  // namespace korvane
