/*
 * Wraps a non-blocking TCP socket for connecting, sending and receiving without waiting. Both ways
 * of making a socket end in watch(). It turns off the send delay and makes read and write
 * notifiers that start disabled. The owner turns them on with watchReadable and watchWritable and
 * is told through onReadable and onWritable. A connect that returns Pending is finished by waiting
 * for writability and then calling connectResult. Send and receive report "would block" as 0 or an
 * empty Received, not as failures.
 */
#include "core/link/platform/PosixTcpSocket.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane {

namespace {

// Any other errno gets the system's text followed by its number.
LinkFailure failure(int error)
{
    if (error == ECONNREFUSED)
        return {"Connection refused"};
    if (error == ETIMEDOUT)
        return {"No answer"};
    if (error == ENETUNREACH || error == EHOSTUNREACH)
        return {"No route to the address"};
    return {std::string(std::strerror(error)) + " (Error: " + std::to_string(error) + ")"};
}

// A disabled notifier of the descriptor that runs handler (if set) when activated.
std::unique_ptr<QSocketNotifier> makeNotifier(int fd, QSocketNotifier::Type type, std::function<void()>& handler)
{
    auto notifier = std::make_unique<QSocketNotifier>(fd, type);
    notifier->setEnabled(false);
    // The lambda holds a reference to the member callback, so a handler assigned after watch() is
    // the one called.
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [&handler] {
        if (handler)
            handler();
    });
    return notifier;
}

}  // namespace

PosixTcpSocket::PosixTcpSocket() = default;

PosixTcpSocket::PosixTcpSocket(int connectedDescriptor) : fd_(connectedDescriptor)
{
    watch();
}

void PosixTcpSocket::watch()
{
    // Frames are small and answered one by one: send each at once.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    writable_ = makeNotifier(fd_, QSocketNotifier::Write, onWritable);
    readable_ = makeNotifier(fd_, QSocketNotifier::Read, onReadable);
}

PosixTcpSocket::~PosixTcpSocket()
{
    // The notifiers go before the descriptor they watch.
    writable_.reset();
    readable_.reset();
    if (fd_ >= 0) {
        // The connection ends in both directions before the socket is given up.
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
    }
}

// Only IPv4 text is accepted; host names and IPv6 give a failure before any socket is made.
LinkResult<TcpSocket::ConnectState> PosixTcpSocket::startConnect(const std::string& host, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return LinkFailure{"Not an IPv4 address: " + host};

    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return failure(errno);
    watch();

    // A local connect can finish at once. Otherwise it continues in the background, and its end
    // shows up as writability.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return ConnectState::Connected;
    if (errno == EINPROGRESS || errno == EINTR)
        return ConnectState::Pending;
    return failure(errno);
}

LinkResult<void> PosixTcpSocket::connectResult()
{
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the outcome of the pending connect, 0 on success. If reading it fails, that
    // call's errno is reported instead.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0)
        return failure(error);
    return {};
}

LinkResult<int> PosixTcpSocket::send(const std::uint8_t* data, int count)
{
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE failure instead of a SIGPIPE.
        // The result may be fewer bytes than count. 0 means the buffer is full, so the owner waits
        // for writability.
        const ssize_t sent = ::send(fd_, data, static_cast<std::size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            return static_cast<int>(sent);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return failure(errno);
    }
}

LinkResult<TcpSocket::Received> PosixTcpSocket::receive(std::uint8_t* buffer, int count)
{
    for (;;) {
        const ssize_t got = ::recv(fd_, buffer, static_cast<std::size_t>(count), MSG_DONTWAIT);
        if (got > 0)
            return Received{static_cast<int>(got), false};
        // An orderly close, or a reset: either way the processor has ended the
        // connection and nothing more will come on it.
        if (got == 0 || errno == ECONNRESET)
            return Received{0, true};
        if (errno == EINTR)
            continue;
        // No data yet gives an empty Received, which means neither bytes nor a closed connection.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Received{};
        return failure(errno);
    }
}

void PosixTcpSocket::watchWritable(bool on)
{
    // Before startConnect or a descriptor is given, no notifiers exist, so this does nothing.
    if (writable_)
        writable_->setEnabled(on);
}

void PosixTcpSocket::watchReadable(bool on)
{
    if (readable_)
        readable_->setEnabled(on);
}

}  // namespace korvane
