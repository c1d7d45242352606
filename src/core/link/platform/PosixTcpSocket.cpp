#include "core/link/platform/PosixTcpSocket.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane {

namespace {

std::string failure(int error)
{
    if (error == ECONNREFUSED)
        return "Connection refused";
    if (error == ETIMEDOUT)
        return "No answer";
    if (error == ENETUNREACH || error == EHOSTUNREACH)
        return "No route to the address";
    return std::string(std::strerror(error)) + " (Error: " + std::to_string(error) + ")";
}

}  // namespace

PosixTcpSocket::PosixTcpSocket() = default;

PosixTcpSocket::~PosixTcpSocket()
{
    writable_.reset();  // before the descriptor it watches
    if (fd_ >= 0)
        ::close(fd_);
}

TcpSocket::ConnectStart PosixTcpSocket::startConnect(const std::string& host, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return {ConnectState::Failed, "Not an IPv4 address: " + host};

    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return {ConnectState::Failed, failure(errno)};
    // Frames are small and answered one by one: send each at once.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    writable_->setEnabled(false);
    QObject::connect(writable_.get(), &QSocketNotifier::activated, writable_.get(), [this] {
        if (onWritable)
            onWritable();
    });

    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return {ConnectState::Connected, {}};
    if (errno == EINPROGRESS || errno == EINTR)
        return {ConnectState::Pending, {}};
    return {ConnectState::Failed, failure(errno)};
}

std::string PosixTcpSocket::connectError()
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    return error == 0 ? std::string() : failure(error);
}

int PosixTcpSocket::trySend(const std::uint8_t* data, int count)
{
    for (;;) {
        const ssize_t sent = ::send(fd_, data, static_cast<std::size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            return static_cast<int>(sent);
        if (errno == EINTR)
            continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

int PosixTcpSocket::receive(std::uint8_t* buffer, int count)
{
    // The first receive finds the connection made. From then on the descriptor
    // blocks, so the reader sleeps in its receive alone: one call for every arrival
    // instead of a wait and a receive. Sends still never wait (MSG_DONTWAIT), and
    // shutdown() still wakes the receive.
    if (!blocking_) {
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0 && ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == 0)
            blocking_ = true;
    }
    for (;;) {
        if (!blocking_) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                return -1;
        }
        const ssize_t got = ::recv(fd_, buffer, static_cast<std::size_t>(count), blocking_ ? 0 : MSG_DONTWAIT);
        if (got >= 0)
            return static_cast<int>(got);
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
    }
}

void PosixTcpSocket::shutdown()
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

void PosixTcpSocket::watchWritable(bool on)
{
    if (writable_)
        writable_->setEnabled(on);
}

}  // namespace korvane
