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
// waits in a queue that is sent on as the socket drains. An envelope the socket
// has not begun to take within 2000 ms of its send is dropped, as any other failed
// TCP send is: nothing reports it but a sequence's reply time-out. An envelope
// the socket has begun to take is always finished, since dropping its rest would
// shift every later envelope on the stream; so once the peer reads again, later
// envelopes go out whole and in order.
//
// A reader thread receives up to 512 bytes at a time and posts each receive; each
// one counts as one envelope and is written into the link's receive buffer from
// its start, so a short receive leaves the bytes of an earlier one behind it; the
// reply is taken from offset 8. A peer that closes the connection (a receive of
// nothing) closes the link: closed(PeerClosed), once everything received before
// has been reported. A receive that fails ends the reader but not the link.

#include "core/base/Clock.h"
#include "core/link/DeviceLink.h"
#include "core/link/ReaderThread.h"
#include "core/link/TcpSocket.h"
#include "core/link/TransportFactory.h"

#include <atomic>
#include <deque>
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
    int queuedBytes() const;

private:
    struct Outgoing {
        Envelope bytes;
        int sent = 0;
        std::uint32_t deadline = 0;  // tick by which its first byte must be taken
    };

    void connectTo(const std::string& ipv4);
    void connectFinished(const std::string& error);
    void connectTimedOut();
    void fail(const std::string& message);
    void release();
    bool send(const Envelope& envelope);
    void drain();
    void dropOverdue();
    void armSendTimer();
    void receiveRead(const QByteArray& bytes);
    void readerEnded();

    const LinkAddress address_;
    TransportFactory& transports_;
    Clock& clock_;
    std::unique_ptr<HostLookup::Pending> lookup_;
    std::unique_ptr<TcpSocket> socket_;
    std::unique_ptr<ReaderThread> reader_;
    const std::unique_ptr<Timer> connectTimer_;
    const std::unique_ptr<Timer> sendTimer_;
    std::deque<Outgoing> queue_;
    Envelope receiveBuffer_{};
    // Set by the reader thread before it ends, when the peer closed the connection.
    std::atomic<bool> peerClosed_{false};
};

}  // namespace korvane
