#pragma once
// The platform's transports: Qt SerialPort, POSIX sockets and the system's resolver,
// and hidraw. The program makes one and hands it to its link factory; its HID
// controller (and the udev monitor in it) and its host lookup live as long as this
// object.

#include "core/link/TransportFactory.h"

#include <memory>

namespace korvane {

class SystemTransports final : public TransportFactory {
public:
    SystemTransports();
    ~SystemTransports() override;

    std::vector<std::string> serialPortNames() override;
    std::unique_ptr<SerialPort> createSerialPort() override;
    std::unique_ptr<TcpSocket> createTcpSocket() override;
    HidController& hidController() override { return *hid_; }
    HostLookup& hostLookup() override;

private:
    std::unique_ptr<HidController> hid_;
    std::unique_ptr<HostLookup> hostLookup_;
};

}  // namespace korvane
