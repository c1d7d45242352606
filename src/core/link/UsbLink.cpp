/*
 * Runs the USB link's life. open() claims a device with the processor's ids, rejects report
 * lengths above the buffers, flushes waiting input and starts a reader thread whose reports come
 * to reportRead(). Open is entered in a posted step after Opening. release() stops the reader
 * before giving the device back. close(), the reader ending, or the node leaving discovery's list
 * all lead to enterClosed().
 */
#include "core/link/UsbLink.h"

#include "core/link/Envelope.h"

#include <algorithm>
#include <cstring>

namespace korvane {

UsbLink::UsbLink(LinkAddress address, HidDiscovery& discovery, Clock& clock, QObject* parent)
    : DeviceLink(parent), address_(std::move(address)), discovery_(discovery), clock_(clock)
{
    connect(&discovery_, &HidDiscovery::devicesChanged, this, &UsbLink::devicesChanged);
}

UsbLink::~UsbLink()
{
    release();
}

LinkAddress UsbLink::address() const
{
    // While a device is held, its node path replaces the target, so a link asked for any device
    // names the one it found.
    LinkAddress claimed = address_;
    if (device_)
        claimed.target = QString::fromStdString(device_->path());
    return claimed;
}

LinkResult<std::unique_ptr<HidDevice>> UsbLink::claim()
{
    HidController& controller = discovery_.controller();
    // An empty target takes any unclaimed device the controller finds with the processor's ids. A
    // named node is claimed only when enumeration lists it with those ids.
    if (address_.target.isEmpty())
        return controller.claim(DeviceVendorId, DeviceProductId);
    const std::string node = address_.target.toStdString();
    for (const auto& device : controller.enumerate())
        if (device.path == node && device.vendorId == DeviceVendorId && device.productId == DeviceProductId)
            return controller.claimNode(node);
    return LinkFailure{"USB device not found"};
}

void UsbLink::open()
{
    if (state() != State::Closed)
        return;
    forgetPosted();
    LinkResult<std::unique_ptr<HidDevice>> claimed = claim();
    if (!claimed) {
        failOpening(QString::fromStdString(claimed.error()));
        return;
    }
    std::unique_ptr<HidDevice> device = std::move(*claimed);
    // Whole reports pass through the 2048-byte buffers; a device with longer ones
    // is given back rather than let them overflow.
    if (device->inputReportLength() > MaxHidReportLength || device->outputReportLength() > MaxHidReportLength) {
        failOpening(QStringLiteral("USB device reports not supported"));
        return;
    }
    device->flushInput();
    device_ = std::move(device);
    setState(State::Opening);
    // State Open and opened() come from the posted step, not from inside open().
    post([this] {
        setState(State::Open);
        emit opened();
    });

    // The reader's functions hold a reference to the device. release() resets the reader first, so
    // they never outlive it.
    HidDevice& reading = *device_;
    reader_ = std::make_unique<ReaderThread>(
        *this, MaxHidReportLength,
        [&reading](std::uint8_t* buffer, int capacity) {
            // A device without input reports, gone or unreadable, ends the reader.
            const int length = std::min(reading.inputReportLength(), capacity);
            if (length <= 0)
                return -1;
            const LinkResult<int> read = reading.readReport(buffer, length, ReadSliceMs);
            return read ? *read : -1;
        },
        [&reading] { reading.interruptRead(); },
        ReaderThread::Handlers{[this](const QByteArray& report) { reportRead(report); }, [this] { deviceLost(); }});
}

void UsbLink::release()
{
    // The reader ends before the device it reads is given back.
    reader_.reset();
    device_.reset();
}

void UsbLink::close()
{
    release();
    enterClosed(CloseReason::Requested);
}

void UsbLink::deviceLost()
{
    // A loss reported once the link is closed is ignored, so closed(DeviceGone) comes at most
    // once.
    if (state() == State::Closed)
        return;
    release();
    enterClosed(CloseReason::DeviceGone);
}

void UsbLink::devicesChanged()
{
    if (device_ && !discovery_.listed(device_->path()))
        deviceLost();
}

bool UsbLink::writeEnvelope(const Envelope& envelope)
{
    if (!device_)
        return false;
    // The length is the device's output report length. Zeros left in sendBuffer_ pad a longer
    // report, and a shorter one cuts the envelope.
    const int length = device_->outputReportLength();
    if (length <= 0)
        return false;
    sendBuffer_[0] = 0;  // report id
    std::memcpy(sendBuffer_.data() + 1, envelope.data(), EnvelopeSize);
    return device_->writeReport(sendBuffer_.data(), length).ok();
}

DeviceLink::SendResult UsbLink::sendFrame(const Frame& frame)
{
    // A report that cannot be written is dropped; a sequence's reply time-out shows it.
    trace(clock_, TraceDirection::Sent, TraceKind::Frame, frame.data(), FrameSize);
    writeEnvelope(commandEnvelope(frame));
    return {};
}

bool UsbLink::sendPacket(const Envelope& packet)
{
    trace(clock_, TraceDirection::Sent, TraceKind::Packet, packet.data(), EnvelopeSize);
    return writeEnvelope(packet);
}

void UsbLink::reportRead(const QByteArray& report)
{
    // Copies from byte 0 at most the buffer's size. A shorter report leaves an earlier report's
    // bytes behind it, and the envelope starts at byte 1, after the report id.
    const int length = std::min<int>(static_cast<int>(report.size()), MaxHidReportLength);
    std::memcpy(receiveBuffer_.data(), report.constData(), static_cast<std::size_t>(length));
    Reception reception;
    std::memcpy(reception.envelope.data(), receiveBuffer_.data() + 1, EnvelopeSize);
    reception.reply = replyIn(reception.envelope);
    reception.hasEnvelope = true;
    traceReceivedEnvelope(clock_, reception, reinterpret_cast<const std::uint8_t*>(report.constData()),
                          static_cast<int>(report.size()));
    emit received(reception);
}

}  // namespace korvane
