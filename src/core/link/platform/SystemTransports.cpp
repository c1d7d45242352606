#include "core/link/platform/SystemTransports.h"

#include "core/link/platform/QtSerialPort.h"

// The TCP socket and the HID controller are the POSIX- and Linux-specific pieces;
// another platform supplies its own here.
#include "core/link/platform/HidrawController.h"
#include "core/link/platform/PosixTcpSocket.h"
#include "core/link/platform/ResolverHostLookup.h"

namespace korvane {

SystemTransports::SystemTransports()
    : hid_(std::make_unique<HidrawController>()), hostLookup_(std::make_unique<ResolverHostLookup>())
{
}

SystemTransports::~SystemTransports() = default;

std::vector<std::string> SystemTransports::serialPortNames()
{
    return QtSerialPort().listPorts();
}

std::unique_ptr<SerialPort> SystemTransports::createSerialPort()
{
    return std::make_unique<QtSerialPort>();
}

std::unique_ptr<TcpSocket> SystemTransports::createTcpSocket()
{
    return std::make_unique<PosixTcpSocket>();
}

HostLookup& SystemTransports::hostLookup()
{
    return *hostLookup_;
}

}  // namespace korvane
