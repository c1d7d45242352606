#pragma once
// The device link: the link bar's controls, opening and closing the serial, USB
// and TCP links, the send path and the receive path with the reply timer.

#include "core/base/Frame.h"
#include "link/HandOver.h"
#include "link/Transports.h"
#include "core/link/UsbModeLock.h"

#include <QEvent>
#include <QObject>
#include <QString>
#include <memory>

namespace korvane {

struct AppContext;
class TSocketThread;
class TDevInThread;

// A command frame travels over USB and TCP inside a 512-byte envelope:
// FF FF FF FF, the code 4108 little-endian, the frame from offset 8, FF fill.
constexpr int EnvelopeSize = 512;
constexpr std::uint32_t CommandEnvelopeCode = 4108;
void buildCommandEnvelope(std::uint8_t* envelope, const Frame& frame);

// The reply frame stands at this offset of a received envelope.
constexpr int EnvelopeReplyOffset = 8;
// The shortest serial input that counts as a reply, and the most read at once.
constexpr int SerialReplyMinimum = 12;
constexpr int SerialReadMaximum = 512;
// How long the TCP connection may take to become writable.
constexpr int TcpWritableWaitMs = 3000;

class LinkController : public QObject {
    Q_OBJECT
public:
    explicit LinkController(AppContext& ctx);
    ~LinkController() override;

    // Send path.
    // Sends one command frame over the selected link.
    void SendFrame(const Frame& frame);
    // SendFrame, then a 30 ms pause.
    void SendFramePaced(const Frame& frame);
    // Sends SendEnvelope (bytes 1..512) as one firmware download packet, only while
    // a link is open.
    void SendDownloadPacket();
    // Discards what the serial port holds, when the serial link is selected.
    void PurgeSerialIfSelected();

    // Connection management: the link radio buttons and the connect/close button.
    void RBCOMClick();
    void RBTCPClick();
    void RBUSBClick();
    void CNTBTNClick();
    void ComPort1AfterOpen();
    void TcpClient1Connect();
    void TcpClient1Disconnect();
    // The set of HID devices may have changed (and once after start-up). An open
    // USB link closes only when its own device has gone.
    void HidCtlDeviceChange();
    // Visit of one HID device during an enumeration; whether the enumeration goes on.
    bool HidCtlEnumerate(const HidDeviceInfo& device);
    // Main window closing: closes the TCP link and stops the readers; an open USB
    // link's reader is stopped before its device is released.
    void TntFormClose();

    // Receive path.
    // Serial bytes-received handler.
    void ComPort1RxChar();
    // The TCP reader's hand-over, on the main thread.
    void DeliverEnvelope();
    // The USB reader's hand-over, on the main thread.
    void DeliverUsbEnvelope();
    // Re-arms the reply timer while the waiting panel is shown.
    void RestartReplyTimer();
    // Reply timeout.
    void Timer1Timer();

    SerialPort& serialPort() { return *serial_; }
    TcpClient& tcpClient() { return *tcp_; }
    TSocketThread& socketThread() { return *socketThread_; }
    HidController& hidController() { return *hid_; }
    // The USB reader while the USB link is open, else null.
    TDevInThread* devInThread() { return devInThread_.get(); }
    HandOver& handOver() { return handOver_; }

protected:
    // Runs the readers' hand-overs posted to the main thread.
    bool event(QEvent* event) override;

private:
    // The event a reader posts when it waits in its hand-over.
    static QEvent::Type handOverEvent();

    enum class LinkKind { Serial, Usb, Tcp };
    LinkKind selectedLink() const;

    void FillPortList();
    void ShowConnectCaption(int textIndex);
    void ClearDeviceTexts();
    void ShowFirmwarePage(bool shown);

    void OpenSerialLink();
    void CloseSerialLink();
    void OpenTcpLink();
    void CloseTcpLink();

    // USB link: the mode lock, enumeration, claim and reader.
    bool UsbModeLockTaken();
    void TakeUsbModeLock();
    void ReleaseUsbModeLock();
    void EnumerateUsbDevices();
    // Connect is offered while USB is selected and no link is open only when the
    // processor is present.
    void RefreshUsbConnect();
    // Whether the device of the open USB link is still in the enumeration.
    bool ClaimedDevicePresent();
    void OpenUsbLink();
    // lost: the link closes because its device has gone.
    void CloseUsbLink(bool lost = false);
    // The reader of USB link number `link` found its device gone or hung up.
    void UsbDeviceLost(std::uint64_t link);
    // Ends the USB reader, running its hand-overs while it ends.
    void StopUsbReader();
    // Runs one hand-over of the USB reader (DeliverUsbEnvelope).
    void RunUsbHandOver();
    // Ends a reader that was stopped from within its own hand-over, and releases its device.
    void FinishEndingReader();
    // Writes report id 0 and the envelope (SendEnvelope from byte 0) as one output report.
    void WriteUsbReport();

    AppContext& ctx_;
    std::unique_ptr<SerialPort> serial_;
    std::unique_ptr<TcpClient> tcp_;
    HandOver handOver_;
    std::unique_ptr<TSocketThread> socketThread_;
    std::unique_ptr<HidController> hid_;
    // The claimed processor and its reader, while the USB link is open.
    std::unique_ptr<HidDevice> usbDevice_;
    std::unique_ptr<TDevInThread> devInThread_;
    // Counts the USB links opened; a reader's report of a lost device names its
    // link, so a report arriving after that link was closed changes nothing.
    std::uint64_t usbLinkCount_ = 0;
    // USB hand-overs running now; more than one when a message box shown by one
    // runs the event loop.
    int usbHandOvers_ = 0;
    // A reader stopped from within its own hand-over, and its device: the reader
    // waits for that hand-over to return, so it ends, and the device is released,
    // only afterwards.
    std::unique_ptr<TDevInThread> endingReader_;
    std::unique_ptr<HidDevice> endingDevice_;
    UsbModeLock usbModeLock_;
};

}  // namespace korvane
