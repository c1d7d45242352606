/*
 * Holds a snapshot of the enumerated HID devices and answers presence questions from it. The
 * constructor installs refresh() as the controller's change callback and takes the first snapshot.
 * The destructor clears the callback, so the controller cannot call into a destroyed object.
 * refresh() replaces the whole snapshot.
 */
#include "core/link/HidDiscovery.h"

#include <algorithm>

namespace korvane {

namespace {
bool isProcessor(const HidDeviceInfo& device)
{
    return device.vendorId == DeviceVendorId && device.productId == DeviceProductId;
}
}  // namespace

QString processorUsbIdText()
{
    // This pads to four hex digits and uppercases, so 0x416 becomes "0416".
    const auto hex4 = [](std::uint16_t id) { return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper(); };
    return hex4(DeviceVendorId) + QLatin1Char(':') + hex4(DeviceProductId);
}

HidDiscovery::HidDiscovery(HidController& controller, QObject* parent) : QObject(parent), controller_(controller)
{
    controller_.onDeviceChange = [this] { refresh(); };
    devices_ = controller_.enumerate();
}

HidDiscovery::~HidDiscovery()
{
    controller_.onDeviceChange = nullptr;
}

void HidDiscovery::refresh()
{
    // Presence is read before re-enumerating, so processorPresenceChanged fires only when the
    // answer flips, while devicesChanged fires on every refresh.
    const bool wasPresent = processorPresent();
    devices_ = controller_.enumerate();
    emit devicesChanged();
    if (processorPresent() != wasPresent)
        emit processorPresenceChanged(!wasPresent);
}

bool HidDiscovery::processorPresent() const
{
    return std::any_of(devices_.begin(), devices_.end(), isProcessor);
}

std::vector<std::string> HidDiscovery::processorNodes() const
{
    std::vector<std::string> nodes;
    for (const auto& device : devices_)
        if (isProcessor(device))
            nodes.push_back(device.path);
    return nodes;
}

bool HidDiscovery::listed(const std::string& node) const
{
    return std::any_of(devices_.begin(), devices_.end(), [&](const HidDeviceInfo& d) { return d.path == node; });
}

}  // namespace korvane
