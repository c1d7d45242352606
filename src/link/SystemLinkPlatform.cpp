#include "link/Transports.h"

#include "core/link/platform/HidrawController.h"
#include "core/link/platform/QtSerialPort.h"

// The TCP client and the HID controller are the POSIX- and Linux-specific pieces;
// another platform supplies its own here.
#include "link/platform/PosixTcpClient.h"

namespace korvane {

namespace {
class SystemLinkPlatform final : public LinkPlatform {
public:
    std::unique_ptr<SerialPort> createSerialPort() override { return std::make_unique<QtSerialPort>(); }
    std::unique_ptr<TcpClient> createTcpClient() override { return std::make_unique<PosixTcpClient>(); }
    std::unique_ptr<HidController> createHidController() override { return std::make_unique<HidrawController>(); }
};
}  // namespace

LinkPlatform& systemLinkPlatform()
{
    static SystemLinkPlatform platform;
    return platform;
}

}  // namespace korvane
