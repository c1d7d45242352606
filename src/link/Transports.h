#pragma once
// The links as the tool needs them, each only moving bytes. The real ones live in
// the platform layer (link/platform); tests substitute fakes through LinkPlatform.

#include "link/Hid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {

// A failure of a link operation, carrying the message the user sees.
class LinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Names of the serial ports present, sorted.
    virtual std::vector<std::string> listPorts() = 0;
    // Opens the named port exclusively at 115200 baud, 8N1, no flow control, DTR and
    // RTS inactive. Runs onAfterOpen before it returns. Throws LinkError on failure
    // ("Unable to open com port (Error: n)") and leaves the port closed.
    virtual void open(const std::string& name) = 0;
    virtual bool isOpen() const = 0;
    // Discards what the driver holds in both directions.
    virtual void purge() = 0;
    // Writes and waits until written. Throws LinkError ("Port Not Open",
    // "WriteFile function failed (Error: n)").
    virtual void write(const std::uint8_t* data, int count) = 0;
    // Bytes received and not yet read.
    virtual int waitingCount() = 0;
    // Reads up to count waiting bytes; returns how many were read.
    virtual int read(std::uint8_t* buffer, int count) = 0;
    virtual void close() = 0;

    std::function<void()> onAfterOpen;
    // Raised on the main thread after bytes arrive.
    std::function<void()> onBytesReceived;
};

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
};

inline std::unique_ptr<HidController> LinkPlatform::createHidController()
{
    return std::make_unique<NoHidController>();
}

// The platform's transports (Qt SerialPort, POSIX sockets, hidraw).
LinkPlatform& systemLinkPlatform();

}  // namespace korvane
