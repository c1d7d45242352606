#include "core/link/TcpLink.h"

#include "core/link/Envelope.h"
#include "core/link/TcpAddress.h"

#include <algorithm>
#include <cstring>

namespace korvane {

namespace {
// Ticks wrap at 2^32: the signed distance tells which comes first.
int msUntil(std::uint32_t deadline, std::uint32_t now)
{
    return static_cast<std::int32_t>(deadline - now);
}
}  // namespace

TcpLink::TcpLink(LinkAddress address, TransportFactory& transports, Clock& clock, QObject* parent)
    : DeviceLink(parent),
      address_(std::move(address)),
      transports_(transports),
      clock_(clock),
      connectTimer_(clock.createTimer()),
      sendTimer_(clock.createTimer())
{
    connectTimer_->onTimeout = [this] { connectTimedOut(); };
    sendTimer_->onTimeout = [this] {
        dropOverdue();
        armSendTimer();
    };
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
        if (answer.ipv4.empty())
            fail(answer.error);
        else
            connectTo(answer.ipv4);
    });
}

void TcpLink::connectTo(const std::string& ipv4)
{
    socket_ = transports_.createTcpSocket();
    socket_->onWritable = [this] {
        if (state() == State::Opening)
            connectFinished(socket_->connectError());
        else
            drain();
    };
    const auto start = socket_->startConnect(ipv4, address_.port);
    switch (start.state) {
    case TcpSocket::ConnectState::Failed:
        release();
        failOpening(QString::fromStdString(start.error));
        return;
    case TcpSocket::ConnectState::Connected:
        setState(State::Opening);
        post([this] { connectFinished({}); });
        return;
    case TcpSocket::ConnectState::Pending:
        setState(State::Opening);
        socket_->watchWritable(true);
        connectTimer_->start(ConnectTimeoutMs);
        return;
    }
}

void TcpLink::connectFinished(const std::string& error)
{
    connectTimer_->stop();
    socket_->watchWritable(false);
    if (!error.empty()) {
        fail(error);
        return;
    }
    TcpSocket& socket = *socket_;
    peerClosed_ = false;
    reader_ = std::make_unique<ReaderThread>(
        *this, ReceiveSize,
        [this, &socket](std::uint8_t* buffer, int capacity) {
            // A peer that has closed, or a failed receive, ends the reader.
            const int received = socket.receive(buffer, capacity);
            if (received == 0)
                peerClosed_ = true;
            return received > 0 ? received : -1;
        },
        [&socket] { socket.shutdown(); },
        ReaderThread::Handlers{[this](const QByteArray& bytes) { receiveRead(bytes); }, [this] { readerEnded(); }});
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
    sendTimer_->stop();
    queue_.clear();
    // The reader ends before the socket it reads is closed.
    reader_.reset();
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
    Outgoing outgoing{envelope, 0, clock_.tickMs() + SendTimeoutMs};
    if (queue_.empty()) {
        const int taken = socket_->trySend(envelope.data(), EnvelopeSize);
        if (taken < 0)
            return false;
        if (taken == EnvelopeSize)
            return true;
        outgoing.sent = taken;
        socket_->watchWritable(true);
    }
    queue_.push_back(outgoing);
    armSendTimer();
    return true;
}

void TcpLink::drain()
{
    dropOverdue();
    while (!queue_.empty()) {
        Outgoing& head = queue_.front();
        const int taken = socket_->trySend(head.bytes.data() + head.sent, EnvelopeSize - head.sent);
        if (taken < 0) {
            queue_.clear();  // the connection has failed: nothing queued can go out
            break;
        }
        if (taken == 0)
            break;
        head.sent += taken;
        if (head.sent == EnvelopeSize)
            queue_.pop_front();
    }
    if (queue_.empty())
        socket_->watchWritable(false);
    armSendTimer();
}

void TcpLink::dropOverdue()
{
    const std::uint32_t now = clock_.tickMs();
    // Only envelopes not begun are dropped; a begun one is always the head.
    auto firstWaiting = queue_.begin();
    if (firstWaiting != queue_.end() && firstWaiting->sent > 0)
        ++firstWaiting;
    auto firstKept = firstWaiting;
    while (firstKept != queue_.end() && msUntil(firstKept->deadline, now) <= 0)
        ++firstKept;
    queue_.erase(firstWaiting, firstKept);
    if (queue_.empty() && socket_)
        socket_->watchWritable(false);
}

void TcpLink::armSendTimer()
{
    const auto waiting = std::find_if(queue_.begin(), queue_.end(), [](const Outgoing& o) { return o.sent == 0; });
    if (waiting == queue_.end()) {
        sendTimer_->stop();
        return;
    }
    sendTimer_->start(std::max(0, msUntil(waiting->deadline, clock_.tickMs())));
}

int TcpLink::queuedBytes() const
{
    int bytes = 0;
    for (const auto& outgoing : queue_)
        bytes += EnvelopeSize - outgoing.sent;
    return bytes;
}

void TcpLink::readerEnded()
{
    // A failed receive leaves the link open until it is closed, as it always has.
    if (!peerClosed_ || state() != State::Open)
        return;
    release();
    enterClosed(CloseReason::PeerClosed);
}

void TcpLink::receiveRead(const QByteArray& bytes)
{
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), EnvelopeSize);
    std::memcpy(receiveBuffer_.data(), bytes.constData(), count);
    Reception reception;
    reception.envelope = receiveBuffer_;
    reception.reply = replyIn(receiveBuffer_);
    reception.hasEnvelope = true;
    traceReceivedEnvelope(clock_, reception, bytes);
    emit received(reception);
}

}  // namespace korvane
