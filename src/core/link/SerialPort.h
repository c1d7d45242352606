#pragma once
// The serial port as the serial link needs it. The real one lives in the platform
// layer (core/link/platform); tests substitute fakes.
//
// Threads: every call and every event on the owner's thread (the main thread).
// Nothing here waits: writes take what the port can take at once, and the port
// says when it can take more.

#include "core/link/LinkResult.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvane {

// The message of a write the port refused, with the system's error code.
inline std::string serialWriteFailure(int systemErrorCode)
{
    return "WriteFile function failed (Error: " + std::to_string(systemErrorCode) + ")";
}

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Names of the serial ports present, sorted.
    virtual std::vector<std::string> listPorts() = 0;
    // Opens the named port exclusively at 115200 baud, 8N1, no flow control, DTR and
    // RTS inactive. Runs onAfterOpen before it returns. On failure ("Unable to open
    // com port (Error: n)", for a lack of rights followed by how to get them) the
    // port stays closed.
    virtual LinkResult<void> open(const std::string& name) = 0;
    virtual bool isOpen() const = 0;
    // Discards what the driver holds in both directions.
    virtual void purge() = 0;
    // Discards only what the driver holds received; bytes written and not yet gone
    // out still go.
    virtual void purgeInput() = 0;
    // Hands up to count bytes to the driver without waiting: how many it took (0
    // when it can take none now). Fails with "Port Not Open", or with
    // serialWriteFailure(). Once the device has gone away the bytes count as taken
    // and are dropped: onDeviceGone tells of it instead.
    virtual LinkResult<int> write(const std::uint8_t* data, int count) = 0;
    // While on, onWritable is raised whenever the port can take more bytes.
    virtual void watchWritable(bool on) = 0;
    // Bytes received and not yet read.
    virtual int waitingCount() = 0;
    // Reads up to count waiting bytes; returns how many were read.
    virtual int read(std::uint8_t* buffer, int count) = 0;
    virtual void close() = 0;

    std::function<void()> onAfterOpen;
    // Raised on the owner's thread after bytes arrive.
    std::function<void()> onBytesReceived;
    // Raised on the owner's thread from its event loop (never from within a call of
    // this interface), while watchWritable is on and the port can take more bytes.
    std::function<void()> onWritable;
    // Raised on the owner's thread from its event loop, at most once per open, when
    // the device behind the open port has gone away (a USB adapter pulled out);
    // never from within a call of this interface, so the handler may close the
    // port. The port holds the device until close() gives it up.
    std::function<void()> onDeviceGone;
};

}  // namespace korvane
