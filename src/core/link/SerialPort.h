#pragma once
// The serial port as the serial link needs it. The real one lives in the platform
// layer (core/link/platform); tests substitute fakes.

#include "core/link/LinkError.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvane {

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Names of the serial ports present, sorted.
    virtual std::vector<std::string> listPorts() = 0;
    // Opens the named port exclusively at 115200 baud, 8N1, no flow control, DTR and
    // RTS inactive. Runs onAfterOpen before it returns. Throws LinkError on failure
    // ("Unable to open com port (Error: n)", for a lack of rights followed by how to
    // get them) and leaves the port closed.
    virtual void open(const std::string& name) = 0;
    virtual bool isOpen() const = 0;
    // Discards what the driver holds in both directions.
    virtual void purge() = 0;
    // Writes and waits until written. Throws LinkError ("Port Not Open",
    // "WriteFile function failed (Error: n)"). Once the device has gone away the
    // bytes are dropped without an error: onDeviceGone tells of it instead.
    virtual void write(const std::uint8_t* data, int count) = 0;
    // Bytes received and not yet read.
    virtual int waitingCount() = 0;
    // Reads up to count waiting bytes; returns how many were read.
    virtual int read(std::uint8_t* buffer, int count) = 0;
    virtual void close() = 0;

    std::function<void()> onAfterOpen;
    // Raised on the owner's thread after bytes arrive.
    std::function<void()> onBytesReceived;
    // Raised on the owner's thread from its event loop, at most once per open, when
    // the device behind the open port has gone away (a USB adapter pulled out);
    // never from within a call of this interface, so the handler may close the
    // port. The port holds the device until close() gives it up.
    std::function<void()> onDeviceGone;
};

}  // namespace korvane
