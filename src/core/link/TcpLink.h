#pragma once
// The TCP link: one connection to port 7 (or the address's port) of an IPv4
// address or a host name, carrying 512-byte envelopes.
//
// Opening a host name first looks up its IPv4 address (the transports' host
// lookup, which never blocks the owner's thread); the link counts as opening
// meanwhile, and close() abandons the lookup. Connecting does not block either and
// is bounded by 3000 ms on a timer of the link's clock; a failure says why (no
// address known for the name, refused, no answer within 3000 ms).
//
// Sending never blocks the owner's thread. What the socket cannot take at once
// waits in the link's send queue and goes on as the socket drains. An envelope the
// socket has not begun to take within 2000 ms of its send is dropped, as any other
// failed TCP send is: nothing reports it but a sequence's reply time-out. An
// envelope the socket has begun to take is always finished, since dropping its
// rest would shift every later envelope on the stream; so once the peer reads
// again, later envelopes go out whole and in order.
//
// Receiving happens on the owner's thread, when its event loop reports the socket
// readable; there is no reader thread. Each receive takes up to 512 bytes and
// counts as one envelope, written into the link's receive buffer from its start,
// so a short receive leaves the bytes of an earlier one behind it; the reply is
// taken from offset 8. A peer that closes the connection closes the link:
// closed(PeerClosed), once everything it sent before has been reported. A receive
// that fails ends the receiving but not the link.

#include "core/base/Clock.h"
#include "core/link/DeviceLink.h"
#include "core/link/SendQueue.h"
#include "core/link/TcpSocket.h"
#include "core/link/TransportFactory.h"

#include <memory>

namespace korvane {

class TcpLink final : public DeviceLink {
    Q_OBJECT
public:
    static constexpr int ConnectTimeoutMs = 3000;
    static constexpr int SendTimeoutMs = 2000;
    static constexpr int ReceiveSize = 512;

    // address.target: dotted IPv4 text or a host name; address.port: the processor's port (7).
    TcpLink(LinkAddress address, TransportFactory& transports, Clock& clock, QObject* parent = nullptr);
    ~TcpLink() override;

    LinkKind kind() const override { return LinkKind::Tcp; }
    LinkAddress address() const override { return address_; }
    void open() override;
    void close() override;
    SendResult sendFrame(const Frame& frame) override;
    bool offersDownload() const override { return true; }
    bool sendPacket(const Envelope& packet) override;

    // Bytes handed to the link that the socket has not taken yet.
    int queuedBytes() const { return sendQueue_.queuedBytes(); }

private:
    void connectTo(const std::string& ipv4);
    void connectFinished(const LinkResult<void>& outcome);
    void connectTimedOut();
    void fail(const std::string& message);
    void release();
    bool send(const Envelope& envelope);
    void readable();

    const LinkAddress address_;
    TransportFactory& transports_;
    Clock& clock_;
    std::unique_ptr<HostLookup::Pending> lookup_;
    std::unique_ptr<TcpSocket> socket_;
    const std::unique_ptr<Timer> connectTimer_;
    SendQueue sendQueue_;
    Envelope receiveBuffer_{};
};

}  // namespace korvane
