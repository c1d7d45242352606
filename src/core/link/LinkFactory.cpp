/*
 * Builds the concrete link for an address's kind from the shared transports and clock. Every USB
 * link watches the one discovery created over the transports' HID controller.
 */
#include "core/link/LinkFactory.h"

#include "core/link/SerialLink.h"
#include "core/link/TcpLink.h"
#include "core/link/UsbLink.h"

namespace korvane {

SystemLinkFactory::SystemLinkFactory(TransportFactory& transports, Clock& clock)
    : transports_(transports), clock_(clock), discovery_(transports.hidController())
{
}

std::unique_ptr<DeviceLink> SystemLinkFactory::createLink(const LinkAddress& address)
{
    switch (address.kind) {
    case LinkKind::Serial:
        // Each serial link gets a serial port of its own from the transports.
        return std::make_unique<SerialLink>(address, transports_.createSerialPort(), clock_);
    case LinkKind::Usb:
        return std::make_unique<UsbLink>(address, discovery_, clock_);
    case LinkKind::Tcp:
        return std::make_unique<TcpLink>(address, transports_, clock_);
    }
    // Reached only for a kind outside the enum; callers then get null.
    return nullptr;
}

std::vector<QString> SystemLinkFactory::serialPorts()
{
    std::vector<QString> names;
    // Names keep the order the transports give them.
    for (const auto& name : transports_.serialPortNames())
        names.push_back(QString::fromStdString(name));
    return names;
}

}  // namespace korvane
