#include "core/link/platform/QtSerialPort.h"

#include "core/link/platform/SerialAccess.h"

#include <QSerialPortInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#endif

namespace korvane {

namespace {

constexpr int InputBufferSize = 8192;

// The system error code shown with a failure, as errno numbers it.
int systemErrorCode(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError: return ENOENT;
    case QSerialPort::PermissionError: return EACCES;
    case QSerialPort::OpenError: return EBUSY;
    case QSerialPort::NotOpenError: return EBADF;
    case QSerialPort::TimeoutError: return ETIMEDOUT;
    case QSerialPort::UnsupportedOperationError: return EINVAL;
    case QSerialPort::WriteError:
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::UnknownError:
    case QSerialPort::NoError: break;
    }
    return EIO;
}

std::string withCode(const char* text, QSerialPort::SerialPortError error)
{
    return std::string(text) + " (Error: " + std::to_string(systemErrorCode(error)) + ")";
}

// Whether the terminal behind an open port has hung up, as the kernel does when the
// device goes away.
bool hungUp(QSerialPort& port)
{
#ifdef Q_OS_UNIX
    pollfd line{port.handle(), POLLIN, 0};
    return ::poll(&line, 1, 0) == 1 && (line.revents & POLLHUP) != 0;
#else
    (void)port;
    return false;
#endif
}

}  // namespace

QtSerialPort::QtSerialPort()
{
    connect(&port_, &QSerialPort::readyRead, this, [this] { bytesArrived(); });
    connect(&port_, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { errorOccurred(error); });
    // Where writes go through the library's buffer (not POSIX), its emptying is the
    // sign that the port can take the next write.
    connect(&port_, &QSerialPort::bytesWritten, this, [this] {
        if (!writable_ && port_.bytesToWrite() == 0)
            raiseWritable();
    });
}

QtSerialPort::~QtSerialPort()
{
    onBytesReceived = nullptr;
    onWritable = nullptr;
    onDeviceGone = nullptr;
    close();
}

std::vector<std::string> QtSerialPort::listPorts()
{
    std::vector<std::string> names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names.push_back(info.portName().toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

LinkResult<void> QtSerialPort::open(const std::string& name)
{
    if (port_.isOpen())
        port_.close();
    // A name is a port from the list or a device path typed by the user.
    port_.setPortName(QString::fromStdString(name));
    port_.setBaudRate(QSerialPort::Baud115200);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.setReadBufferSize(InputBufferSize);
    if (name.empty() || !port_.open(QIODevice::ReadWrite)) {
        const auto error = name.empty() ? QSerialPort::DeviceNotFoundError : port_.error();
        port_.clearError();
        std::string message = withCode("Unable to open com port", error);
        // The library reports a port in use by another program as a permission
        // error too; only a real lack of rights gets the hint.
        if (error == QSerialPort::PermissionError && LacksDeviceAccess(SerialDevicePath(name)))
            message += SerialAccessHint(CurrentUserName());
        return LinkFailure{message};
    }
    // Opening raises the modem lines; the processor expects them inactive. Ports
    // without modem lines (pseudo-terminals) refuse this, which is harmless.
    port_.setDataTerminalReady(false);
    port_.setRequestToSend(false);
    port_.clearError();
    readTotal_ = 0;
    gone_ = false;
    ++openings_;
#ifdef Q_OS_UNIX
    writable_ = std::make_unique<QSocketNotifier>(port_.handle(), QSocketNotifier::Write);
    writable_->setEnabled(false);
    connect(writable_.get(), &QSocketNotifier::activated, this, [this] { raiseWritable(); });
#endif
    watchingWritable_ = false;
    if (onAfterOpen)
        onAfterOpen();
    return {};
}

bool QtSerialPort::isOpen() const
{
    return port_.isOpen();
}

void QtSerialPort::purge()
{
    if (port_.isOpen())
        port_.clear(QSerialPort::AllDirections);
}

void QtSerialPort::purgeInput()
{
    if (port_.isOpen())
        port_.clear(QSerialPort::Input);
}

LinkResult<int> QtSerialPort::write(const std::uint8_t* data, int count)
{
    if (!port_.isOpen())
        return LinkFailure{"Port Not Open"};
    // A device that went away, before or during this write, is reported by the
    // device-gone event alone.
    if (gone_)
        return count;
#ifdef Q_OS_UNIX
    for (;;) {
        const ssize_t written = ::write(port_.handle(), data, static_cast<std::size_t>(count));
        if (written >= 0)
            return static_cast<int>(written);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        const int error = errno;
        if (hungUp(port_)) {
            deviceGone();
            return count;
        }
        return LinkFailure{serialWriteFailure(error)};
    }
#else
    // One write at a time in the library's buffer: the next waits in the link.
    if (port_.bytesToWrite() > 0)
        return 0;
    const qint64 accepted = port_.write(reinterpret_cast<const char*>(data), count);
    if (gone_)
        return count;
    if (accepted != count) {
        const auto error = port_.error();
        port_.clearError();
        return LinkFailure{serialWriteFailure(systemErrorCode(error))};
    }
    return count;
#endif
}

void QtSerialPort::watchWritable(bool on)
{
    watchingWritable_ = on && port_.isOpen() && !gone_;
    if (writable_)
        writable_->setEnabled(watchingWritable_);
}

void QtSerialPort::raiseWritable()
{
    if (watchingWritable_ && onWritable)
        onWritable();
}

int QtSerialPort::waitingCount()
{
    return port_.isOpen() ? static_cast<int>(port_.bytesAvailable()) : 0;
}

int QtSerialPort::read(std::uint8_t* buffer, int count)
{
    if (!port_.isOpen())
        return 0;
    const qint64 n = port_.read(reinterpret_cast<char*>(buffer), count);
    if (n <= 0)
        return 0;
    readTotal_ += static_cast<std::uint64_t>(n);
    return static_cast<int>(n);
}

void QtSerialPort::close()
{
    // The notifier goes before the descriptor it watches.
    writable_.reset();
    watchingWritable_ = false;
    port_.close();
    gone_ = false;
    ++openings_;
}

void QtSerialPort::errorOccurred(QSerialPort::SerialPortError error)
{
    if (!port_.isOpen() || gone_)
        return;
    const bool gone = error == QSerialPort::ResourceError || (error == QSerialPort::ReadError && hungUp(port_));
    if (gone)
        deviceGone();
}

void QtSerialPort::deviceGone()
{
    if (gone_)
        return;
    gone_ = true;
    // Nothing more can go out: the link stops waiting for room.
    if (writable_)
        writable_->setEnabled(false);
    // The library may still be inside its own call (its read notifier), or the link
    // inside a write: the event comes from the event loop, where the port may be
    // closed.
    QMetaObject::invokeMethod(
        this,
        [this, opening = openings_] {
            if (opening == openings_ && port_.isOpen() && onDeviceGone)
                onDeviceGone();
        },
        Qt::QueuedConnection);
}

void QtSerialPort::bytesArrived()
{
    if (!onBytesReceived || inHandler_)
        return;
    const qint64 waitingBefore = port_.bytesAvailable();
    const std::uint64_t readBefore = readTotal_;
    {
        struct Running {
            bool& flag;
            explicit Running(bool& f) : flag(f) { flag = true; }
            ~Running() { flag = false; }
        } running(inHandler_);
        onBytesReceived();
    }
    if (!port_.isOpen())
        return;
    // Bytes that came in while the handler ran (a dialog it opened ran the event
    // loop, which reads what arrives) are an arrival of their own: raise the event
    // again for them.
    const qint64 arrived = port_.bytesAvailable() + static_cast<qint64>(readTotal_ - readBefore) - waitingBefore;
    if (arrived > 0)
        QMetaObject::invokeMethod(this, [this] { bytesArrived(); }, Qt::QueuedConnection);
}

}  // namespace korvane
