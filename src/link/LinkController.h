#pragma once
// The device link: the link bar's controls, opening and closing the serial, USB
// and TCP links, the send path and the receive path with the reply timer.

#include "link/CommandFrame.h"
#include "link/Transports.h"

#include <QObject>
#include <memory>

namespace korvane {

struct AppContext;

// A command frame travels over USB and TCP inside a 512-byte envelope:
// FF FF FF FF, the code 4108 little-endian, the frame from offset 8, FF fill.
constexpr int EnvelopeSize = 512;
constexpr std::uint32_t CommandEnvelopeCode = 4108;
void buildCommandEnvelope(std::uint8_t* envelope, const Frame& frame);

class LinkController : public QObject {
    Q_OBJECT
public:
    explicit LinkController(AppContext& ctx);
    ~LinkController() override;

    // Sends one command frame over the selected link.
    void SendFrame(const Frame& frame);
    // SendFrame, then a 30 ms pause.
    void SendFramePaced(const Frame& frame);
    // Sends SendEnvelope as one firmware download packet (only while a link is open).
    void SendDownloadPacket();
    // Discards what the serial port holds, when the serial link is selected.
    void PurgeSerialIfSelected();

    // The connect/close button.
    void CNTBTNClick();
    // Re-arms the reply timer while the waiting panel is shown.
    void RestartReplyTimer();
    // Main window closing: closes the TCP link and stops the readers.
    void TntFormClose();

    SerialPort& serialPort() { return *serial_; }
    TcpClient& tcpClient() { return *tcp_; }

private:
    enum class LinkKind { Serial, Usb, Tcp };
    LinkKind selectedLink() const;

    AppContext& ctx_;
    std::unique_ptr<SerialPort> serial_;
    std::unique_ptr<TcpClient> tcp_;
};

}  // namespace korvane
