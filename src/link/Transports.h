#pragma once
// The links as the window's link controller needs them, each only moving bytes.
// The serial port and the HID controller are the core's (core/link); the blocking
// TCP client is this controller's own. Tests substitute fakes through LinkPlatform.

#include "core/link/Hid.h"
#include "core/link/LinkError.h"
#include "core/link/SerialPort.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

class TcpClient {
public:
    virtual ~TcpClient() = default;
    virtual void setRemote(const std::string& host, std::uint16_t port) = 0;
    // Creates the socket and connects. When the connection is made, runs onConnected
    // before it returns. A failed connect leaves the client active (a socket exists)
    // but not writable.
    virtual void open() = 0;
    // Whether a socket exists (after open, until close).
    virtual bool active() const = 0;
    // Waits up to ms milliseconds for the connection to become writable.
    virtual bool waitWritable(int ms) = 0;
    // Hands bytes to the socket: the count accepted, or -1. A send that cannot
    // complete within a bound (2 s for the platform's client) fails.
    virtual int send(const std::uint8_t* data, int count) = 0;
    // Reader thread: blocks until data arrives; 1..count bytes, 0 when the peer has
    // closed or the client was closed, -1 on failure.
    virtual int receive(std::uint8_t* buffer, int count) = 0;
    // Shuts the connection down and gives up the socket; runs onDisconnected before
    // it returns when it was connected.
    virtual void close() = 0;

    std::function<void()> onConnected;
    std::function<void()> onDisconnected;
};

// Creates the transports; the program uses the platform's, tests their fakes.
class LinkPlatform {
public:
    virtual ~LinkPlatform() = default;
    virtual std::unique_ptr<SerialPort> createSerialPort() = 0;
    virtual std::unique_ptr<TcpClient> createTcpClient() = 0;
    // A platform without USB HID support finds no devices.
    virtual std::unique_ptr<HidController> createHidController();
};

// A HID controller that finds nothing and claims nothing.
class NoHidController final : public HidController {
public:
    std::vector<HidDeviceInfo> enumerate() override { return {}; }
    std::unique_ptr<HidDevice> claim(std::uint16_t, std::uint16_t) override
    {
        throw LinkError("No USB device found");
    }
    std::unique_ptr<HidDevice> claimNode(const std::string&) override { throw LinkError("No USB device found"); }
};

inline std::unique_ptr<HidController> LinkPlatform::createHidController()
{
    return std::make_unique<NoHidController>();
}

// The platform's transports (Qt SerialPort, POSIX sockets, hidraw).
LinkPlatform& systemLinkPlatform();

}  // namespace korvane
