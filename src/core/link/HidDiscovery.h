#pragma once
// Which HID devices are present, kept up to date from the HID controller's
// plug and unplug notifications: whether a processor is there to offer Connect for,
// which nodes processors sit on, and whether a given node is still listed (an open
// USB link watches its own node through this).
//
// The controller's notifications may come late, come once for several changes, or
// report a change an enumeration has already seen; every one is answered by
// enumerating again, so only what is present counts, never what the notification
// said.

#include "core/link/Hid.h"

#include <QObject>
#include <QString>

#include <string>
#include <vector>

namespace korvane {

// The processor's USB ids as messages name them, in hexadecimal: "0416:F002".
QString processorUsbIdText();

class HidDiscovery : public QObject {
    Q_OBJECT
public:
    // Takes over the controller's change notification and enumerates once.
    explicit HidDiscovery(HidController& controller, QObject* parent = nullptr);
    ~HidDiscovery() override;

    HidController& controller() { return controller_; }

    // Enumerates again and reports what changed; the controller's notifications
    // call it, and so may anyone who wants a fresh look (selecting USB, say).
    void refresh();

    const std::vector<HidDeviceInfo>& devices() const { return devices_; }
    // Whether a processor (0416:F002) is listed.
    bool processorPresent() const;
    // The nodes of the processors listed, in the controller's order.
    std::vector<std::string> processorNodes() const;
    // Whether a device with this node is listed.
    bool listed(const std::string& node) const;

signals:
    // After every refresh: the devices listed may have changed.
    void devicesChanged();
    // When processorPresent() changed with a refresh.
    void processorPresenceChanged(bool present);

private:
    HidController& controller_;
    std::vector<HidDeviceInfo> devices_;
};

}  // namespace korvane
