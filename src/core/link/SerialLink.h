#pragma once
// The serial link: the port on the owner's thread, 115200 8N1 without flow control.
// Opening waits 100 ms (a timer step) and purges the port before it reports the
// link open, so nothing the processor sent before counts. A reception is taken
// when at least 12 bytes wait: up to 512 are read and the reply is the first 12;
// fewer than 12 stay waiting for the next arrival.
//
// Sending never waits on the owner's thread. What the port cannot take at once
// waits in the link's send queue and goes on as the port makes room. A frame the
// port has not begun to take within 2000 ms is dropped, with every frame waiting
// behind it (they would reach the processor late and out of turn), and
// sendFailed("WriteFile function failed (Error: 110)") tells of it once; a frame
// the port has begun to take is always finished. A write the port refuses at once
// fails the send with the port's message; one it refuses while frames wait drops
// them and is told by sendFailed(). Either way the link stays open.
//
// The link closes by itself (closed(DeviceGone), once) when the port reports that
// its device went away, opening or open, and gives the port up at once, so that
// the adapter plugged in again can be opened, under the same name or a new one.
// Frames sent meanwhile are dropped without an error.

#include "core/base/Clock.h"
#include "core/link/DeviceLink.h"
#include "core/link/SendQueue.h"
#include "core/link/SerialPort.h"

#include <memory>

namespace korvane {

class SerialLink final : public DeviceLink {
    Q_OBJECT
public:
    static constexpr int SettleMs = 100;
    static constexpr int ReplyMinimum = 12;
    static constexpr int ReadMaximum = 512;
    static constexpr int SendTimeoutMs = 2000;

    // address.target: the port name or device path (empty fails to open).
    SerialLink(LinkAddress address, std::unique_ptr<SerialPort> port, Clock& clock, QObject* parent = nullptr);
    ~SerialLink() override;

    LinkKind kind() const override { return LinkKind::Serial; }
    LinkAddress address() const override { return address_; }
    void open() override;
    void close() override;
    SendResult sendFrame(const Frame& frame) override;
    bool offersDownload() const override { return false; }
    bool sendPacket(const Envelope&) override { return false; }
    // Purges what the port holds received; frames on their way out still go.
    void discardInput() override;

    // Bytes handed to the link that the port has not taken yet.
    int queuedBytes() const { return sendQueue_.queuedBytes(); }

private:
    void settled();
    void bytesArrived();
    void deviceGone();
    void releasePort();
    void framesOverdue();

    const LinkAddress address_;
    const std::unique_ptr<SerialPort> port_;
    Clock& clock_;
    const std::unique_ptr<Timer> settle_;
    SendQueue sendQueue_;
};

}  // namespace korvane
