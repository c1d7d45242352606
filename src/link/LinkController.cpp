#include "link/LinkController.h"

#include "app/AppContext.h"
#include "app/AppState.h"
#include "app/Clock.h"
#include "app/Localisation.h"
#include "app/TForm1.h"
#include "firmware/FirmwareController.h"
#include "link/DevInReader.h"
#include "link/SocketReader.h"
#include "params/ReplyEngine.h"
#include "ui/Controls.h"
#include "ui/Events.h"
#include "ui_TForm1.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cstring>

namespace korvane {

namespace {
// Index of the "Firmware update" page in PCMain.
constexpr int FirmwarePage = 1;
// Whole reports are written from SendEnvelope and read into ReceivedEnvelope.
static_assert(MaxHidReportLength <= EnvelopeBufferSize);
}  // namespace

QEvent::Type LinkController::handOverEvent()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool LinkController::event(QEvent* event)
{
    if (event->type() == handOverEvent()) {
        handOver_.serve();
        return true;
    }
    return QObject::event(event);
}

void buildCommandEnvelope(std::uint8_t* envelope, const Frame& frame)
{
    std::memset(envelope, 0xFF, EnvelopeSize);
    envelope[4] = static_cast<std::uint8_t>(CommandEnvelopeCode & 0xFF);
    envelope[5] = static_cast<std::uint8_t>((CommandEnvelopeCode >> 8) & 0xFF);
    envelope[6] = static_cast<std::uint8_t>((CommandEnvelopeCode >> 16) & 0xFF);
    envelope[7] = static_cast<std::uint8_t>((CommandEnvelopeCode >> 24) & 0xFF);
    std::memcpy(envelope + 8, frame.data(), FrameSize);
}

LinkController::LinkController(AppContext& ctx)
    : ctx_(ctx),
      // A reader's hand-over is run from the main thread's event loop. The reader
      // only posts an event: it touches nothing of it afterwards, so the event
      // dispatcher's wake-up orders everything the main thread then reads.
      handOver_([this] { QCoreApplication::postEvent(this, new QEvent(handOverEvent())); }),
      usbModeLock_(ctx.platform.usbLockFolder.toStdString())
{
    LinkPlatform& links = ctx.platform.links ? *ctx.platform.links : systemLinkPlatform();
    serial_ = links.createSerialPort();
    tcp_ = links.createTcpClient();
    hid_ = links.createHidController();

    serial_->onAfterOpen = [this] { ComPort1AfterOpen(); };
    serial_->onBytesReceived = [this] { ctx_.guarded([this] { ComPort1RxChar(); }); };
    tcp_->onConnected = [this] { TcpClient1Connect(); };
    tcp_->onDisconnected = [this] { TcpClient1Disconnect(); };
    hid_->onDeviceChange = [this] { ctx_.guarded([this] { HidCtlDeviceChange(); }); };
    // The HID controller's first notification, once the event loop runs: with USB
    // selected it finds out whether the processor is there. Connect waits for it:
    // pressed before, it would claim a device nobody had looked for, which may not
    // be set up yet.
    if (ctx.ui.RBUSB->isChecked())
        ctx.ui.CNTBTN->setEnabled(false);
    QTimer::singleShot(0, this, [this] { ctx_.guarded([this] { HidCtlDeviceChange(); }); });

    auto& ui = ctx.ui;
    onEvent(ui.RBCOM, &QRadioButton::toggled, this, ctx.dialogs, [this] { RBCOMClick(); });
    onEvent(ui.RBTCP, &QRadioButton::toggled, this, ctx.dialogs, [this] { RBTCPClick(); });
    onEvent(ui.RBUSB, &QRadioButton::toggled, this, ctx.dialogs, [this] { RBUSBClick(); });
    onEvent(ui.CNTBTN, &QPushButton::clicked, this, ctx.dialogs, [this] { CNTBTNClick(); });
    onEvent(&ctx.Timer1, &QTimer::timeout, this, ctx.dialogs, [this] { Timer1Timer(); });

    FillPortList();

    // The TCP reader runs for the whole program; it reads only while the client is active.
    socketThread_ = std::make_unique<TSocketThread>(*tcp_, ctx.state.ReceivedEnvelope.data() + 1, handOver_,
                                                    [this] { ctx_.guarded([this] { DeliverEnvelope(); }); });
}

LinkController::~LinkController()
{
    // Nothing may call back into the window while it goes away.
    serial_->onAfterOpen = nullptr;
    serial_->onBytesReceived = nullptr;
    tcp_->onConnected = nullptr;
    tcp_->onDisconnected = nullptr;
    hid_->onDeviceChange = nullptr;

    // The readers are released from a hand-over and woken from their reads, then
    // joined; the USB device is released only after its reader has ended.
    socketThread_->terminate();
    if (devInThread_)
        devInThread_->terminate();
    handOver_.cancel();
    devInThread_.reset();
    endingReader_.reset();
    usbDevice_.reset();
    endingDevice_.reset();
    if (tcp_->active())
        tcp_->close();
    socketThread_.reset();
    hid_.reset();
}

void LinkController::FillPortList()
{
    // Filled once; the second port in sorted order is selected, none with fewer
    // than two. The user may also type a device path into the box.
    const auto ports = serial_->listPorts();
    auto* combo = ctx_.ui.ComComboBox1;
    combo->clear();
    for (const auto& name : ports)
        combo->addItem(QString::fromStdString(name));
    combo->setCurrentIndex(ports.size() >= 2 ? 1 : -1);
}

LinkController::LinkKind LinkController::selectedLink() const
{
    // The link is read from the radio buttons at every send.
    if (ctx_.ui.RBCOM->isChecked())
        return LinkKind::Serial;
    if (ctx_.ui.RBUSB->isChecked())
        return LinkKind::Usb;
    return LinkKind::Tcp;
}

// ---- Send path ----

void LinkController::SendFrame(const Frame& frame)
{
    auto& envelope = ctx_.state.SendEnvelope;
    switch (selectedLink()) {
    case LinkKind::Serial:
        serial_->write(frame.data(), FrameSize);  // a write error ends the action in progress
        break;
    case LinkKind::Usb:
        // Report id 0, then the envelope from byte 1.
        buildCommandEnvelope(envelope.data() + 1, frame);
        envelope[0] = 0;
        WriteUsbReport();
        break;
    case LinkKind::Tcp:
        // Over TCP the envelope is built from byte 0 of SendEnvelope; a failed or
        // short send is dropped silently.
        buildCommandEnvelope(envelope.data(), frame);
        tcp_->send(envelope.data(), EnvelopeSize);
        break;
    }
}

void LinkController::SendFramePaced(const Frame& frame)
{
    SendFrame(frame);
    ctx_.clock.sleepMs(30);
}

void LinkController::SendDownloadPacket()
{
    if (!ctx_.state.LinkOpen)
        return;
    // Download packets are built in bytes 1..512; the serial link offers no download.
    if (ctx_.ui.RBTCP->isChecked())
        tcp_->send(ctx_.state.SendEnvelope.data() + 1, EnvelopeSize);
    else
        WriteUsbReport();
}

void LinkController::PurgeSerialIfSelected()
{
    if (selectedLink() == LinkKind::Serial)
        serial_->purge();
}

// ---- Receive path ----

void LinkController::ComPort1RxChar()
{
    // A reply is the first 12 bytes; fewer stay waiting until more arrive, and
    // whatever came with them is read and ignored.
    const int waiting = serial_->waitingCount();
    if (waiting < SerialReplyMinimum)
        return;
    serial_->read(ctx_.state.ReplyBuffer.data(), std::min(waiting, SerialReadMaximum));
    RestartReplyTimer();
    ctx_.form.SendDeviceReply();
}

void LinkController::DeliverEnvelope()
{
    // Every envelope, download or not, updates ReplyBuffer and the reply timer.
    const auto* envelope = ctx_.state.ReceivedEnvelope.data() + 1;
    std::memcpy(ctx_.state.ReplyBuffer.data(), envelope + EnvelopeReplyOffset, FrameSize);
    RestartReplyTimer();
    if (ctx_.state.DownloadState != 0)
        ctx_.firmware->DownloadStep();
    else
        ctx_.form.SendDeviceReply();
}

void LinkController::DeliverUsbEnvelope()
{
    // During a download the envelope goes to the download alone: ReplyBuffer and
    // the reply timer are left as they are.
    if (ctx_.state.DownloadState != 0) {
        ctx_.firmware->DownloadStep();
        return;
    }
    const auto* envelope = ctx_.state.ReceivedEnvelope.data() + 1;
    std::memcpy(ctx_.state.ReplyBuffer.data(), envelope + EnvelopeReplyOffset, FrameSize);
    RestartReplyTimer();
    ctx_.form.SendDeviceReply();
}

void LinkController::RestartReplyTimer()
{
    // While a sequence shows the waiting panel each reply sets a fresh deadline for
    // the next; at any other time a reply leaves the timer stopped.
    ctx_.Timer1.stop();
    if (!ctx_.ui.StatusPanel->isHidden())
        ctx_.Timer1.start();
}

void LinkController::Timer1Timer()
{
    ctx_.Timer1.stop();
    ctx_.dialogs.plainMessage(ctx_.texts->uiString(35));
    ctx_.ui.StatusPanel->hide();
}

// ---- Connection management ----

void LinkController::ShowConnectCaption(int textIndex)
{
    // The help context names the text shown, so a language change keeps it right.
    ctx_.ui.CNTBTN->setProperty("helpContext", textIndex);
    ctx_.ui.CNTBTN->setText(ctx_.texts->uiString(textIndex));
}

void LinkController::ClearDeviceTexts()
{
    ctx_.ui.StModel->setText(QString());
    ctx_.ui.StRes->setText(QString());
}

void LinkController::ShowFirmwarePage(bool shown)
{
    ctx_.ui.PCMain->setTabVisible(FirmwarePage, shown);
}

void LinkController::RBCOMClick()
{
    if (!ctx_.ui.RBCOM->isChecked())
        return;
    ctx_.ui.IpAddressBox->setEnabled(false);
    ctx_.ui.CNTBTN->setEnabled(true);
    ReleaseUsbModeLock();
    ShowFirmwarePage(false);
}

void LinkController::RBTCPClick()
{
    if (!ctx_.ui.RBTCP->isChecked())
        return;
    ctx_.ui.IpAddressBox->setEnabled(true);
    ctx_.ui.CNTBTN->setEnabled(true);
    ReleaseUsbModeLock();
}

void LinkController::RBUSBClick()
{
    if (!ctx_.ui.RBUSB->isChecked())
        return;
    const bool usedElsewhere = UsbModeLockTaken();
    ShowFirmwarePage(true);
    if (usedElsewhere) {
        ctx_.dialogs.plainMessage(QStringLiteral("USB mode already used by another program!! "));
        setCheckedRaising(ctx_.ui.RBCOM, true);
        ctx_.ui.RBCOM->setFocus();
        return;
    }
    TakeUsbModeLock();
    // Enabled again by the enumeration when the processor is present.
    ctx_.ui.CNTBTN->setEnabled(false);
    EnumerateUsbDevices();
    ctx_.ui.IpAddressBox->setEnabled(false);
}

void LinkController::CNTBTNClick()
{
    // The button always ends real-time mode, whether it opens or closes a link; the
    // check box's own change handling switches it off.
    if (ctx_.ui.RealTimeMode->isChecked())
        setCheckedRaising(ctx_.ui.RealTimeMode, false);

    switch (selectedLink()) {
    case LinkKind::Serial:
        if (serial_->isOpen())
            CloseSerialLink();
        else
            OpenSerialLink();
        break;
    case LinkKind::Usb:
        if (ctx_.state.LinkOpen)
            CloseUsbLink();
        else
            OpenUsbLink();
        break;
    case LinkKind::Tcp:
        if (ctx_.state.LinkOpen)
            CloseTcpLink();
        else
            OpenTcpLink();
        break;
    }
}

void LinkController::OpenSerialLink()
{
    // An open failure ("Unable to open com port (Error: n)") ends the click and is
    // shown in the default error box; the link stays closed.
    serial_->open(ctx_.ui.ComComboBox1->currentText().toStdString());
    ctx_.clock.sleepMs(100);
    serial_->purge();
    ctx_.state.LinkOpen = true;
    ShowConnectCaption(13);
    ctx_.engine->StartModelQuery();
}

void LinkController::CloseSerialLink()
{
    serial_->close();
    ShowConnectCaption(12);
    ctx_.ui.StatusPanel->hide();
    ctx_.engine->ApplyDeviceModel(0);
    ClearDeviceTexts();
    ctx_.ui.RBUSB->setEnabled(true);
    ctx_.ui.RBTCP->setEnabled(true);
    ctx_.state.LinkOpen = false;
    ctx_.firmware->LinkClosed(false);
}

void LinkController::OpenTcpLink()
{
    ctx_.state.LinkOpen = false;
    const QString address = ctx_.ui.IpAddressBox->addressText();
    tcp_->setRemote(address.toStdString(), ctx_.platform.tcpPort);
    // The connect is bounded by the writability wait; when it succeeds,
    // TcpClient1Connect has run (and sent the model query) before open returns.
    tcp_->open();
    socketThread_->clientChanged(tcp_->active());
    if (tcp_->waitWritable(TcpWritableWaitMs)) {
        ShowConnectCaption(13);
        socketThread_->resume();
        ctx_.ui.ProgBtn->setEnabled(true);
        ctx_.ui.RBUSB->setEnabled(false);
        ctx_.ui.RBCOM->setEnabled(false);
    } else {
        // The caption stays at "Connect": pressing again retries.
        ctx_.dialogs.errorBox(QStringLiteral("Can' not link to ") + address);
    }
}

void LinkController::CloseTcpLink()
{
    // The reader stops before its next receive; the close wakes a receive in progress.
    socketThread_->pause();
    tcp_->close();  // runs TcpClient1Disconnect
    socketThread_->clientChanged(false);
    ShowConnectCaption(12);
    ctx_.ui.RBUSB->setEnabled(true);
    ctx_.ui.RBCOM->setEnabled(true);
    ctx_.ui.ProgBtn->setEnabled(false);
    ctx_.state.LinkOpen = false;
    ClearDeviceTexts();
    ctx_.firmware->LinkClosed(false);
}

void LinkController::ComPort1AfterOpen()
{
    ctx_.ui.RBTCP->setEnabled(false);
    ctx_.ui.RBUSB->setEnabled(false);
}

void LinkController::TcpClient1Connect()
{
    ctx_.state.LinkOpen = true;
    ctx_.ui.RBUSB->setEnabled(false);
    ctx_.engine->StartModelQuery();
}

void LinkController::TcpClient1Disconnect()
{
    ClearDeviceTexts();
}

void LinkController::TntFormClose()
{
    // An open USB link: its reader ends before the device it reads is released.
    StopUsbReader();
    usbDevice_.reset();
    if (tcp_->active()) {
        tcp_->close();  // runs TcpClient1Disconnect
        socketThread_->clientChanged(false);
    }
    // Asked to stop, not waited for; the controller joins it when it goes away.
    socketThread_->terminate();
}

// ---- USB link ----

bool LinkController::UsbModeLockTaken()
{
    // The test takes the lock when nobody holds it, which also closes the gap
    // between testing and taking; RBCOMClick gives it back when USB is not kept.
    return !usbModeLock_.take();
}

void LinkController::TakeUsbModeLock()
{
    usbModeLock_.take();
}

void LinkController::ReleaseUsbModeLock()
{
    usbModeLock_.release();
}

void LinkController::EnumerateUsbDevices()
{
    for (const auto& device : hid_->enumerate())
        if (!HidCtlEnumerate(device))
            break;
}

bool LinkController::HidCtlEnumerate(const HidDeviceInfo& device)
{
    if (!ctx_.ui.RBUSB->isChecked())
        return true;
    if (device.vendorId == DeviceVendorId && device.productId == DeviceProductId) {
        ctx_.ui.CNTBTN->setEnabled(true);
        return false;
    }
    return true;
}

void LinkController::HidCtlDeviceChange()
{
    if (!ctx_.ui.RBUSB->isChecked())
        return;
    if (ctx_.state.LinkOpen) {
        // Only the removal of the link's own device closes it. Another device
        // coming or going (a mouse, a keyboard, a second processor), or a late
        // notification of the arrival of the device just claimed, leaves the link
        // and any download running on it alone.
        if (ClaimedDevicePresent())
            return;
        CloseUsbLink(true);
    }
    RefreshUsbConnect();
}

void LinkController::RefreshUsbConnect()
{
    ctx_.ui.CNTBTN->setEnabled(false);
    EnumerateUsbDevices();
}

bool LinkController::ClaimedDevicePresent()
{
    if (!usbDevice_)
        return false;
    const auto devices = hid_->enumerate();
    return std::any_of(devices.begin(), devices.end(),
                       [this](const HidDeviceInfo& device) { return device.path == usbDevice_->path(); });
}

void LinkController::UsbDeviceLost(std::uint64_t link)
{
    // The same close as the device's removal, for systems whose removal
    // notification is missing or late.
    if (link != usbLinkCount_ || !usbDevice_ || !ctx_.state.LinkOpen)
        return;
    CloseUsbLink(true);
    if (ctx_.ui.RBUSB->isChecked())
        RefreshUsbConnect();
}

void LinkController::OpenUsbLink()
{
    // A reader stopped from within its hand-over has given its device back first.
    FinishEndingReader();
    // The device is claimed first: when it has gone meanwhile or cannot be opened,
    // the error is shown in the default error box and the link stays closed.
    auto device = hid_->claim(DeviceVendorId, DeviceProductId);
    // Whole reports go through SendEnvelope and ReceivedEnvelope; a device with
    // longer ones is given back rather than let them overflow.
    if (device->inputReportLength() > MaxHidReportLength || device->outputReportLength() > MaxHidReportLength)
        throw LinkError("USB device reports not supported");
    ctx_.state.LinkOpen = true;
    ShowConnectCaption(13);
    device->flushInput();
    usbDevice_ = std::move(device);
    // Each input report lands in ReceivedEnvelope from byte 0, the report id.
    const std::uint64_t link = ++usbLinkCount_;
    // A lost device is reported from the reader thread: the close is posted to the
    // main thread, where it waits for that reader to end.
    devInThread_ = std::make_unique<TDevInThread>(
        *usbDevice_, ctx_.state.ReceivedEnvelope.data(), EnvelopeBufferSize, handOver_, [this] { RunUsbHandOver(); },
        [this, link] {
            QMetaObject::invokeMethod(
                this, [this, link] { ctx_.guarded([this, link] { UsbDeviceLost(link); }); }, Qt::QueuedConnection);
        });
    ctx_.engine->StartModelQuery();
    ctx_.ui.RBTCP->setEnabled(false);
    ctx_.ui.RBCOM->setEnabled(false);
    ctx_.ui.ProgBtn->setEnabled(true);
}

void LinkController::CloseUsbLink(bool lost)
{
    ShowConnectCaption(12);
    ClearDeviceTexts();
    ctx_.ui.StatusPanel->hide();
    ctx_.ui.ProgBtn->setEnabled(false);
    ctx_.state.LinkOpen = false;
    StopUsbReader();
    usbDevice_.reset();
    ctx_.ui.RBTCP->setEnabled(true);
    ctx_.ui.RBCOM->setEnabled(true);
    ctx_.firmware->LinkClosed(lost);
}

void LinkController::StopUsbReader()
{
    auto reader = std::move(devInThread_);
    if (!reader)
        return;
    reader->terminate();
    if (usbHandOvers_ > 0) {
        // Stopped from within the reader's own hand-over (a device change arriving
        // while a message box of the reply or download handling is open): the reader
        // cannot end before that hand-over returns to it, so waiting here would never
        // end. It is joined, and its device released, once the hand-over is over.
        endingReader_ = std::move(reader);
        endingDevice_ = std::move(usbDevice_);
        return;
    }
    // A reader blocked in its hand-over is served, so the two never wait for each other.
    handOver_.serveUntil([&reader] { return reader->finished(); });
    reader->join();
}

void LinkController::RunUsbHandOver()
{
    ++usbHandOvers_;
    ctx_.guarded([this] { DeliverUsbEnvelope(); });
    --usbHandOvers_;
    // The hand-over returns to the reader right after this; a reader stopped during
    // it is then free to end.
    if (usbHandOvers_ == 0 && endingReader_)
        QTimer::singleShot(0, this, [this] { FinishEndingReader(); });
}

void LinkController::FinishEndingReader()
{
    if (!endingReader_ || usbHandOvers_ > 0)
        return;
    auto reader = std::move(endingReader_);
    handOver_.serveUntil([&reader] { return reader->finished(); });
    reader->join();
    endingDevice_.reset();
}

void LinkController::WriteUsbReport()
{
    // A report that cannot be written is dropped; while a sequence runs the reply
    // timeout shows it.
    if (!usbDevice_)
        return;
    const int length = usbDevice_->outputReportLength();
    if (length <= 0)
        return;
    // The claim refused devices whose reports are longer than SendEnvelope. A
    // longer report than the envelope carries the zeros never written after it.
    ctx_.state.SendEnvelope[0] = 0;  // report id
    usbDevice_->writeReport(ctx_.state.SendEnvelope.data(), length);
}

}  // namespace korvane
