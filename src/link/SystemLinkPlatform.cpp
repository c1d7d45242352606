#include "link/Transports.h"

namespace korvane {

namespace {
// Placeholders until the platform transports are in place.
class UnavailableSerialPort final : public SerialPort {
public:
    std::vector<std::string> listPorts() override { return {}; }
    void open(const std::string&) override { throw LinkError("Unable to open com port (Error: 2)"); }
    bool isOpen() const override { return false; }
    void purge() override {}
    void write(const std::uint8_t*, int) override { throw LinkError("Port Not Open"); }
    int waitingCount() override { return 0; }
    int read(std::uint8_t*, int) override { return 0; }
    void close() override {}
};

class UnavailableTcpClient final : public TcpClient {
public:
    void setRemote(const std::string&, std::uint16_t) override {}
    void open() override {}
    bool active() const override { return false; }
    bool waitWritable(int) override { return false; }
    int send(const std::uint8_t*, int) override { return -1; }
    int receive(std::uint8_t*, int) override { return -1; }
    void close() override {}
};

class SystemLinkPlatform final : public LinkPlatform {
public:
    std::unique_ptr<SerialPort> createSerialPort() override { return std::make_unique<UnavailableSerialPort>(); }
    std::unique_ptr<TcpClient> createTcpClient() override { return std::make_unique<UnavailableTcpClient>(); }
};
}  // namespace

LinkPlatform& systemLinkPlatform()
{
    static SystemLinkPlatform platform;
    return platform;
}

}  // namespace korvane
