#pragma once
// The USB link: the processor's HID interface, claimed through the program's HID
// controller. Frames go out as one output report each (report id 0, then the
// envelope, cut or zero-padded to the device's output report length); a reader
// thread reads whole input reports and posts copies. The link's receive buffer
// keeps what earlier reports left behind a shorter one, and the reception's
// envelope starts after the report id.
//
// The link closes by itself (closed(DeviceGone), once) when its own node is no
// longer listed after a plug or unplug notification, or when reading its node
// fails or hangs up, which needs no udev at all. Other devices coming and going,
// and a late arrival notification of the claimed device, leave it open.

#include "core/base/Clock.h"
#include "core/link/DeviceLink.h"
#include "core/link/Hid.h"
#include "core/link/HidDiscovery.h"
#include "core/link/ReaderThread.h"

#include <array>
#include <memory>
#include <string>

namespace korvane {

class UsbLink final : public DeviceLink {
    Q_OBJECT
public:
    // A read waits at most this long, so a reader whose device cannot be woken
    // still sees a stop request soon.
    static constexpr int ReadSliceMs = 100;

    // address.target: the node to claim; empty for the first processor not claimed yet.
    UsbLink(LinkAddress address, HidDiscovery& discovery, Clock& clock, QObject* parent = nullptr);
    ~UsbLink() override;

    LinkKind kind() const override { return LinkKind::Usb; }
    // The address asked for; while a device is claimed, with its node as the target
    // (so messages and traces name the device a link found for itself).
    LinkAddress address() const override;
    void open() override;
    void close() override;
    SendResult sendFrame(const Frame& frame) override;
    bool offersDownload() const override { return true; }
    bool sendPacket(const Envelope& packet) override;

private:
    LinkResult<std::unique_ptr<HidDevice>> claim();
    void release();
    bool writeEnvelope(const Envelope& envelope);
    void reportRead(const QByteArray& report);
    void devicesChanged();
    void deviceLost();

    const LinkAddress address_;
    HidDiscovery& discovery_;
    Clock& clock_;
    std::unique_ptr<HidDevice> device_;
    std::unique_ptr<ReaderThread> reader_;
    // Report id at byte 0, the envelope from byte 1; bytes past the envelope stay 0
    // and pad a longer output report.
    std::array<std::uint8_t, MaxHidReportLength> sendBuffer_{};
    // Each input report is written here from byte 0 (its report id).
    std::array<std::uint8_t, MaxHidReportLength> receiveBuffer_{};
};

}  // namespace korvane
