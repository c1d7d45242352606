#include "core/link/TcpLink.h"

#include "core/link/Envelope.h"
#include "core/link/TcpAddress.h"

namespace korvane {

TcpLink::TcpLink(LinkAddress address, TransportFactory& transports, Clock& clock, QObject* parent)
    : DeviceLink(parent),
      address_(std::move(address)),
      transports_(transports),
      clock_(clock),
      connectTimer_(clock.createTimer()),
      // Envelopes that could not go out are dropped without a word, as every failed
      // TCP send is.
      sendQueue_(clock, SendTimeoutMs,
                 SendQueue::Transport{[this](const std::uint8_t* data, int count) { return socket_->send(data, count); },
                                      [this](bool on) { socket_->watchWritable(on); }},
                 SendQueue::Handlers{})
{
    connectTimer_->onTimeout = [this] { connectTimedOut(); };
}

TcpLink::~TcpLink()
{
    release();
}

void TcpLink::open()
{
    if (state() != State::Closed)
        return;
    forgetPosted();
    // Anything but a host name goes to the socket as it is, which refuses what is
    // no address; a broken address is never handed to a resolver.
    if (!isHostName(address_.target)) {
        connectTo(address_.target.toStdString());
        return;
    }
    setState(State::Opening);
    lookup_ = transports_.hostLookup().lookup(address_.target.toStdString(), [this](const HostLookup::Answer& answer) {
        lookup_.reset();
        if (!answer)
            fail(answer.error());
        else
            connectTo(*answer);
    });
}

void TcpLink::connectTo(const std::string& ipv4)
{
    socket_ = transports_.createTcpSocket();
    socket_->onWritable = [this] {
        if (state() == State::Opening)
            connectFinished(socket_->connectResult());
        else
            sendQueue_.drain();
    };
    socket_->onReadable = [this] { readable(); };
    const LinkResult<TcpSocket::ConnectState> start = socket_->startConnect(ipv4, address_.port);
    if (!start) {
        release();
        failOpening(QString::fromStdString(start.error()));
        return;
    }
    setState(State::Opening);
    if (*start == TcpSocket::ConnectState::Connected) {
        post([this] { connectFinished({}); });
        return;
    }
    socket_->watchWritable(true);
    connectTimer_->start(ConnectTimeoutMs);
}

void TcpLink::connectFinished(const LinkResult<void>& outcome)
{
    connectTimer_->stop();
    socket_->watchWritable(false);
    if (!outcome) {
        fail(outcome.error());
        return;
    }
    socket_->watchReadable(true);
    setState(State::Open);
    emit opened();
}

void TcpLink::connectTimedOut()
{
    fail("No answer within " + std::to_string(ConnectTimeoutMs) + " ms");
}

void TcpLink::fail(const std::string& message)
{
    release();
    setState(State::Closed);
    emit openFailed(QString::fromStdString(message));
}

void TcpLink::release()
{
    lookup_.reset();
    connectTimer_->stop();
    sendQueue_.clear();
    socket_.reset();
}

void TcpLink::close()
{
    release();
    enterClosed(CloseReason::Requested);
}

DeviceLink::SendResult TcpLink::sendFrame(const Frame& frame)
{
    // A send that cannot go out is dropped without a word, as every TCP send failure is.
    if (state() == State::Open) {
        trace(clock_, TraceDirection::Sent, TraceKind::Frame, frame.data(), FrameSize);
        send(commandEnvelope(frame));
    }
    return {};
}

bool TcpLink::sendPacket(const Envelope& packet)
{
    if (state() != State::Open)
        return false;
    trace(clock_, TraceDirection::Sent, TraceKind::Packet, packet.data(), EnvelopeSize);
    return send(packet);
}

bool TcpLink::send(const Envelope& envelope)
{
    return sendQueue_.send(envelope.data(), EnvelopeSize).ok();
}

void TcpLink::readable()
{
    // Straight into the receive buffer: what a short receive leaves untouched stays
    // as the earlier ones left it.
    const LinkResult<TcpSocket::Received> got = socket_->receive(receiveBuffer_.data(), ReceiveSize);
    if (!got) {
        // A failed receive ends the receiving; the link stays open until it is
        // closed, as it always has.
        socket_->watchReadable(false);
        return;
    }
    if (got->peerClosed) {
        release();
        enterClosed(CloseReason::PeerClosed);
        return;
    }
    if (got->count == 0)
        return;
    Reception reception;
    reception.envelope = receiveBuffer_;
    reception.reply = replyIn(receiveBuffer_);
    reception.hasEnvelope = true;
    traceReceivedEnvelope(clock_, reception, receiveBuffer_.data(), got->count);
    emit received(reception);
}

}  // namespace korvane
