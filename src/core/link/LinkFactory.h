#pragma once
// Makes the link for an address. Whoever opens links (one processor in the window,
// many in the command-line tool) asks a factory, so tests can hand out fakes.
// SystemLinkFactory makes the real links from a set of transports and owns the
// USB discovery they share.

#include "core/base/Clock.h"
#include "core/link/DeviceLink.h"
#include "core/link/HidDiscovery.h"
#include "core/link/TransportFactory.h"

#include <QString>

#include <memory>
#include <vector>

namespace korvane {

class LinkFactory {
public:
    virtual ~LinkFactory() = default;
    // A closed link to address; the caller opens it.
    virtual std::unique_ptr<DeviceLink> createLink(const LinkAddress& address) = 0;
};

class SystemLinkFactory final : public LinkFactory {
public:
    // Links wait on timers of clock. The transports and the clock must outlive the
    // factory, and the factory the links it makes (USB links watch its discovery).
    SystemLinkFactory(TransportFactory& transports, Clock& clock);

    std::unique_ptr<DeviceLink> createLink(const LinkAddress& address) override;

    // The HID devices present, and whether a processor is among them.
    HidDiscovery& usbDiscovery() { return discovery_; }
    // The serial ports present, sorted.
    std::vector<QString> serialPorts();

private:
    TransportFactory& transports_;
    Clock& clock_;
    HidDiscovery discovery_;
};

}  // namespace korvane
