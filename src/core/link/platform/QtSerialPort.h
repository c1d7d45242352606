#pragma once
// The serial port on Qt SerialPort: 115200 baud, 8 data bits, no parity, one stop
// bit, no flow control, DTR and RTS inactive, an 8192-byte input buffer. Its
// bytes-received and device-gone events are raised on the thread that owns it, the
// main thread.
//
// Writes never wait. On POSIX systems they go straight to the port's descriptor,
// which the library opens non-blocking, so that the driver takes what it can and
// the link keeps the rest; a socket notifier of our own says when there is room.
// (The library's own write buffer would take everything at once and hide whether a
// byte of it has gone out.) Elsewhere the library's buffer is used, taking one
// write at a time: a write is taken only when the one before has gone out.
//
// The device counts as gone when, while the port is open, the library reports a
// resource error, or a read error on a line that has hung up, or a write fails on
// a line that has hung up. That is what a USB adapter pulled out looks like on
// Linux: the kernel hangs its terminal up, every read then ends at once with
// nothing, and the library reports that as a read error again and again; a
// pseudo-terminal whose other end closed looks the same.

#include "core/link/SerialPort.h"

#include <QObject>
#include <QSerialPort>
#include <cstdint>
#include <memory>

class QSocketNotifier;

namespace korvane {

class QtSerialPort final : public QObject, public SerialPort {
    Q_OBJECT
public:
    QtSerialPort();
    ~QtSerialPort() override;

    std::vector<std::string> listPorts() override;
    LinkResult<void> open(const std::string& name) override;
    bool isOpen() const override;
    void purge() override;
    void purgeInput() override;
    LinkResult<int> write(const std::uint8_t* data, int count) override;
    void watchWritable(bool on) override;
    int waitingCount() override;
    int read(std::uint8_t* buffer, int count) override;
    void close() override;

private:
    void bytesArrived();
    void errorOccurred(QSerialPort::SerialPortError error);
    // The device has gone: raises onDeviceGone from the event loop.
    void deviceGone();
    void raiseWritable();

    QSerialPort port_;
    // Says when the port's descriptor can take more (POSIX); exists while open.
    std::unique_ptr<QSocketNotifier> writable_;
    bool watchingWritable_ = false;
    // Bytes taken out by read(); tells bytes that arrived while the handler ran
    // (Qt does not raise readyRead again from inside its handler) from those it left.
    std::uint64_t readTotal_ = 0;
    bool inHandler_ = false;
    // The device went away while open; set until the port is closed or opened again.
    bool gone_ = false;
    // Counts opens and closes, so that a device-gone event posted for an earlier
    // open is not raised for a later one.
    std::uint64_t openings_ = 0;
};

}  // namespace korvane
