#pragma once
// The transports the links are made of: the program uses the platform's
// (SystemTransports), tests their fakes.

#include "core/link/Hid.h"
#include "core/link/HostLookup.h"
#include "core/link/SerialPort.h"
#include "core/link/TcpSocket.h"

#include <memory>
#include <string>
#include <vector>

namespace korvane {

class TransportFactory {
public:
    virtual ~TransportFactory() = default;
    // Names of the serial ports present, sorted.
    virtual std::vector<std::string> serialPortNames() = 0;
    virtual std::unique_ptr<SerialPort> createSerialPort() = 0;
    virtual std::unique_ptr<TcpSocket> createTcpSocket() = 0;
    // Finds the IPv4 address of a host name a TCP link is asked to connect to.
    virtual HostLookup& hostLookup() = 0;
    // The one HID controller of the program: every USB link claims through it, so
    // two links never claim the same device.
    virtual HidController& hidController() = 0;
};

}  // namespace korvane
