#include "link/platform/PosixTcpClient.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane {

struct PosixTcpClient::Socket {
    explicit Socket(int descriptor) : fd(descriptor) {}
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    const int fd;
    std::atomic<bool> connected{false};
};

namespace {

bool setBlocking(int fd, bool blocking)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    return ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// Waits for events on fd for up to ms milliseconds, across interruptions.
int pollFor(int fd, short events, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pollfd entry{fd, events, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int result = ::poll(&entry, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (result < 0 && errno == EINTR)
            continue;
        return result > 0 ? entry.revents : result;
    }
}

// Connects fd to the address, waiting up to timeoutMs; true when connected.
bool connectWithin(int fd, const sockaddr_in& address, int timeoutMs)
{
    if (!setBlocking(fd, false))
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS && errno != EINTR)
            return false;
        const int events = pollFor(fd, POLLOUT, timeoutMs);
        if (events <= 0 || !(events & POLLOUT))
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return false;
    }
    return setBlocking(fd, true);
}

}  // namespace

PosixTcpClient::PosixTcpClient(int connectTimeoutMs, int sendTimeoutMs)
    : connectTimeoutMs_(connectTimeoutMs), sendTimeoutMs_(sendTimeoutMs)
{
}

PosixTcpClient::~PosixTcpClient()
{
    onDisconnected = nullptr;
    close();
}

void PosixTcpClient::setRemote(const std::string& host, std::uint16_t port)
{
    host_ = host;
    port_ = port;
}

std::shared_ptr<PosixTcpClient::Socket> PosixTcpClient::current() const
{
    std::lock_guard lock(mutex_);
    return socket_;
}

void PosixTcpClient::open()
{
    // A socket left from a failed attempt is given up first.
    if (active())
        close();

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    auto socket = std::make_shared<Socket>(fd);
    {
        std::lock_guard lock(mutex_);
        socket_ = socket;
    }

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    if (::inet_pton(AF_INET, host_.c_str(), &address.sin_addr) != 1)
        return;  // not a dotted IPv4 address: the socket stays unconnected
    if (!connectWithin(fd, address, connectTimeoutMs_))
        return;

    // Frames are small and answered one by one: send each at once.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    socket->connected = true;
    if (onConnected)
        onConnected();
}

bool PosixTcpClient::active() const
{
    return current() != nullptr;
}

bool PosixTcpClient::waitWritable(int ms)
{
    const auto socket = current();
    if (!socket || !socket->connected)
        return false;
    const int events = pollFor(socket->fd, POLLOUT, ms);
    return events > 0 && (events & POLLOUT) && !(events & (POLLERR | POLLNVAL));
}

int PosixTcpClient::send(const std::uint8_t* data, int count)
{
    const auto socket = current();
    if (!socket || !socket->connected)
        return -1;
    // The socket stays in blocking mode for the reader; each send here does not
    // block, and waits for room only until the bound, so a peer that stops reading
    // cannot hold the caller for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(sendTimeoutMs_);
    int sent = 0;
    while (sent < count) {
        const ssize_t n = ::send(socket->fd, data + sent, static_cast<std::size_t>(count - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return sent > 0 ? sent : -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return -1;
        const int events = pollFor(socket->fd, POLLOUT, static_cast<int>(left.count()));
        if (events < 0 || (events & (POLLERR | POLLNVAL)))
            return sent > 0 ? sent : -1;
    }
    return sent;
}

int PosixTcpClient::receive(std::uint8_t* buffer, int count)
{
    // The reader holds its own reference for the whole receive: a close meanwhile
    // shuts the socket down (the receive returns 0) but cannot release the descriptor.
    const auto socket = current();
    if (!socket || !socket->connected)
        return -1;
    for (;;) {
        const ssize_t received = ::recv(socket->fd, buffer, static_cast<std::size_t>(count), 0);
        if (received < 0 && errno == EINTR)
            continue;
        return static_cast<int>(received);
    }
}

void PosixTcpClient::close()
{
    std::shared_ptr<Socket> socket;
    {
        std::lock_guard lock(mutex_);
        socket.swap(socket_);
    }
    if (!socket)
        return;
    ::shutdown(socket->fd, SHUT_RDWR);
    const bool wasConnected = socket->connected.exchange(false);
    socket.reset();  // the descriptor closes here, or when a running receive returns
    if (wasConnected && onDisconnected)
        onDisconnected();
}

}  // namespace korvane
