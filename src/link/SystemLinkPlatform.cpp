#include "link/Transports.h"

#include "link/platform/QtSerialPort.h"

// The TCP client is the only POSIX-specific piece; another platform supplies its
// own TcpClient here.
#include "link/platform/PosixTcpClient.h"

namespace korvane {

namespace {
class SystemLinkPlatform final : public LinkPlatform {
public:
    std::unique_ptr<SerialPort> createSerialPort() override { return std::make_unique<QtSerialPort>(); }
    std::unique_ptr<TcpClient> createTcpClient() override { return std::make_unique<PosixTcpClient>(); }
};
}  // namespace

LinkPlatform& systemLinkPlatform()
{
    static SystemLinkPlatform platform;
    return platform;
}

}  // namespace korvane
