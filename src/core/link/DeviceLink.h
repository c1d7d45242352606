#pragma once
// One link to one processor, over a serial port, the processor's USB HID interface
// or TCP. A link only moves bytes: it sends command frames and download packets in
// the form its transport needs, and reports what arrived, as a copy, on the thread
// that owns it (the core's thread). It knows nothing of what the bytes mean.
//
// Threading: every call and every signal happens on the owner's thread. The serial
// and TCP links read there too, when the event loop reports bytes. The USB link's
// reads block, so its reader runs on a thread of its own, copies what it read and
// posts it to the link; it never waits for the owner's thread, and stopping it
// never needs the owner's thread to serve anything.

#include "core/base/Clock.h"
#include "core/base/Frame.h"
#include "core/link/TraceSink.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace korvane {

enum class LinkKind { Serial, Usb, Tcp };

// Where a link goes: a serial device path, a TCP host (IPv4 text or a host name)
// and port, or a USB HID node (empty: the first processor found, 0416:F002).
struct LinkAddress {
    LinkKind kind = LinkKind::Tcp;
    QString target;
    std::uint16_t port = 7;
};

// "serial /dev/ttyUSB0", "usb /dev/hidraw2", "tcp 127.0.0.1:7": how messages and
// traces name a link.
QString describeLink(const LinkAddress& address);

// USB and TCP carry frames and download packets in 512-byte envelopes.
constexpr int EnvelopeSize = 512;
using Envelope = std::array<std::uint8_t, EnvelopeSize>;

// What one reception delivers. Over the serial link only the reply; over USB and
// TCP also the envelope it came in, as the link's receive buffer holds it (a short
// receive leaves the bytes of an earlier one behind it), with the reply taken from
// its offset 8.
struct Reception {
    Frame reply{};
    Envelope envelope{};
    bool hasEnvelope = false;
};

class DeviceLink : public QObject {
    Q_OBJECT
public:
    enum class State { Closed, Opening, Open };
    enum class CloseReason {
        Requested,   // close() was called
        DeviceGone,  // the USB device went away (or its node failed or hung up), or the serial one
        PeerClosed,  // the processor closed the TCP connection
    };
    Q_ENUM(CloseReason)

    // Result of sending a command frame. A failure the caller must report (serial
    // write errors) carries its message; failures the protocol drops silently (a
    // USB report or TCP send that did not go out) count as sent.
    struct SendResult {
        bool ok = true;
        QString error;
    };

    using QObject::QObject;
    ~DeviceLink() override = default;

    virtual LinkKind kind() const = 0;
    virtual LinkAddress address() const = 0;
    State state() const { return state_; }
    bool isOpen() const { return state_ == State::Open; }

    // Starts opening; opened() or openFailed() follows, never from within open().
    virtual void open() = 0;
    // Closes at once (the state is Closed on return), stops reading and drops what
    // waits to be sent; emits closed(Requested) when the link was open or opening.
    // Nothing received is reported after close() has returned.
    virtual void close() = 0;

    // Sends one command frame: the 12 bytes over the serial link, report id 0 and an
    // envelope over USB, one 512-byte envelope over TCP. Never waits on the owner's
    // thread: what the serial port or the TCP socket cannot take at once waits in
    // the link, and a frame not begun within 2 s is dropped (over TCP silently, over
    // the serial link told by sendFailed()).
    virtual SendResult sendFrame(const Frame& frame) = 0;
    // Whether download packets can travel on this link (USB and TCP).
    virtual bool offersDownload() const = 0;
    // Sends one 512-byte download packet (USB: report id 0 first); false when it
    // could not go out.
    virtual bool sendPacket(const Envelope& packet) = 0;
    // Throws away input the transport holds (the serial link's buffers).
    virtual void discardInput() {}

    // Every frame and packet sent or received from now on goes to sink (null: none).
    // The sink must outlive the link or be unset first.
    void setTraceSink(TraceSink* sink) { traceSink_ = sink; }

signals:
    void opened();
    void openFailed(const QString& message);
    void closed(korvane::DeviceLink::CloseReason reason);
    void received(const korvane::Reception& reception);
    // A frame sendFrame() took without an error could not go out after all (the
    // serial port took none of it within 2 s, or failed while it waited); the frames
    // waiting behind it are dropped with it. Carries the message a failed send
    // carries; emitted from the event loop, never from within a call of the link.
    void sendFailed(const QString& message);

protected:
    void setState(State state) { state_ = state; }
    // For the transports: reports bytes that went out or came in to the trace sink,
    // stamped with the clock's monotonic time.
    void trace(Clock& clock, TraceDirection direction, TraceKind kind, const std::uint8_t* data, int count);
    // Traces an envelope received over USB or TCP: a reply to a command frame as the
    // frame, anything else (download answers) as the bytes that arrived.
    // arrived: the count bytes that came in.
    void traceReceivedEnvelope(Clock& clock, const Reception& reception, const std::uint8_t* arrived, int count);
    // Runs step on the owner's thread from its event loop, unless forgetPosted() is
    // called first: how a link reports an outcome of open() after open() returned.
    void post(std::function<void()> step);
    // Drops every step posted and not run yet.
    void forgetPosted() { ++postEpoch_; }
    // Reports openFailed(message) from the event loop; the link counts as opening
    // until then. The transport must already be released.
    void failOpening(const QString& message);
    // The link is closed now: forgets what was posted and, when it was open or
    // opening, emits closed(reason).
    void enterClosed(CloseReason reason);

private:
    State state_ = State::Closed;
    std::uint64_t postEpoch_ = 0;
    TraceSink* traceSink_ = nullptr;
};

}  // namespace korvane

Q_DECLARE_METATYPE(korvane::Reception)
