#pragma once
// The link bar: the serial, TCP and USB buttons with the port list and the address
// box, and Connect/Close; the model and resolution fields; the USB mode lock that
// keeps USB mode to one running instance; and which HID devices are present, to
// offer Connect over USB only while a processor is there.
//
// The model and resolution fields show what the model query found, "no answer"
// (with a tooltip on what to check) while its answer is overdue, and nothing while
// no link is open.
//
// A processor that closes the TCP connection closes the link, and the bar says so.
//
// Connect opens a link of the selected kind; while one is open or opening the
// button reads "Close" and closes it (ending whatever runs on it), and the other
// kinds cannot be selected. Over TCP it goes to the address box's "HOST[:PORT]"
// (the processor's port when none is typed); text it cannot use is left as typed
// and Connect says what is wrong with it. The firmware page shows while USB is
// selected and hides when the serial link is. A serial device that goes away (an
// adapter pulled out) closes the link with one message saying so; a USB processor
// that goes away closes it silently, since Connect then waits, greyed, for the
// processor to come back.
//
// The link is remembered between runs (core/link/RememberedLink.h) when Connect is
// pressed to open it: its kind, and the port or address text it was asked for. The
// window starts with them selected as if the user had picked them, and opens
// nothing by itself. Nothing remembered: USB selected without its lock, as the
// tool always started.

#include "core/link/LinkFactory.h"
#include "core/link/RememberedLink.h"
#include "core/link/TcpAddress.h"
#include "core/link/UsbModeLock.h"
#include "core/sequences/DeviceModel.h"
#include "gui/binders/BindingContext.h"

#include <QObject>
#include <QString>

#include <cstdint>

namespace korvane {

class LinkBarBinder : public QObject {
    Q_OBJECT
public:
    // links: the serial ports and HID devices present. tcpPort: the processor's TCP
    // port, taken when the address box names none. usbLockFolder: where the USB mode
    // lock lives (empty: the user's runtime folder). userSettingsFile: where the link
    // is remembered (empty: the user's settings).
    LinkBarBinder(BindingContext& context, SystemLinkFactory& links, std::uint16_t tcpPort,
                  const QString& usbLockFolder, const QString& userSettingsFile);

    // The text of the processor address the address box shows when none is remembered.
    static constexpr const char* DefaultProcessorAddress = "192.168.0.100";

    // The window calls it once, right after its first paint: lists the serial ports
    // present in the port box (the listing walks the system's device tree), and says
    // why the remembered USB link was not selected, if another instance had USB mode.
    void finishStart();

private:
    void showLinkToolTips();
    void restoreLink();
    void restoreUsb();
    void fillPortList();
    void serialSelected();
    void tcpSelected();
    void usbSelected();
    void connectClicked();
    // The selected link's address, or what is wrong with the typed TCP address.
    TcpAddressText selectedAddress() const;
    void linkStateChanged();
    void openFailed(const QString& message);
    void linkClosed(DeviceLink::CloseReason reason);
    void showDeviceInfo(const DeviceInfo& info);
    // The model field says "no answer" when the model query went unanswered.
    void showModelQueryUnanswered();
    void offerUsbConnect();
    void showConnectCaption(int textIndex);
    void showFirmwarePage(bool shown);

    BindingContext& context_;
    SystemLinkFactory& links_;
    const std::uint16_t tcpPort_;
    UsbModeLock usbModeLock_;
    RememberedLink rememberedLink_;
    // USB was remembered, but another instance had USB mode at start-up.
    bool usbRefusedAtStart_ = false;
    // The address box's text when the link was asked for, for the failure message.
    QString askedAddress_;
};

}  // namespace korvane
