/*
 * Listens for TCP connections on a non-blocking socket bound to IPv4 or IPv6 address text.
 * listen() parses the address, then creates, binds and starts listening, reads back the bound port
 * and arms a read notifier that calls onIncoming while connections are queued. The owner then
 * calls accept() until it returns an empty Accepted. Each connection becomes a PosixTcpSocket,
 * paired with the peer's address in canonical text. Errno values become messages, with common bind
 * failures given plain wording.
 */
#include "core/link/platform/PosixTcpListener.h"

#include "core/link/IpAddress.h"
#include "core/link/platform/PosixTcpSocket.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane {

namespace {

// Any other errno gets the system's text followed by its number in the form "(Error: N)".
LinkFailure failure(int error)
{
    if (error == EADDRINUSE)
        return {"The address and port are already in use"};
    if (error == EADDRNOTAVAIL)
        return {"The address is not one of this machine's"};
    if (error == EACCES)
        return {"The port needs rights this program lacks"};
    return {std::string(std::strerror(error)) + " (Error: " + std::to_string(error) + ")"};
}

// Either family's socket address, filled from text, with its length.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

// IPv4 is tried first. Text that neither family accepts returns false with length left at 0. The
// family found decides which kind of socket listen() creates, so "::" gives an IPv6 listener.
bool fill(SocketAddress& address, const std::string& text, std::uint16_t port)
{
    auto* ipv4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    if (::inet_pton(AF_INET, text.c_str(), &ipv4->sin_addr) == 1) {
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(port);
        address.length = sizeof(sockaddr_in);
        return true;
    }
    auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    if (::inet_pton(AF_INET6, text.c_str(), &ipv6->sin6_addr) == 1) {
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(port);
        address.length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

std::string hostText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    else
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    // An IPv4 peer reaching an IPv6 socket shows up as "::ffff:a.b.c.d". Passing it through
    // ipAddressText reports it as plain "a.b.c.d", and value_or keeps the raw text if parsing
    // fails.
    return ipAddressText(text).value_or(text);
}

std::uint16_t portOf(const sockaddr_storage& address)
{
    return ntohs(address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                                              : reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

}  // namespace

PosixTcpListener::PosixTcpListener() = default;

PosixTcpListener::~PosixTcpListener()
{
    incoming_.reset();  // the notifier goes before the descriptor it watches
    if (fd_ >= 0)
        ::close(fd_);
}

LinkResult<void> PosixTcpListener::listen(const std::string& address, std::uint16_t port, int backlog)
{
    SocketAddress bound;
    if (!fill(bound, address, port))
        return LinkFailure{"Not an IP address: " + address};
    const int fd = ::socket(bound.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failure(errno);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, bound.get(), bound.length) != 0 || ::listen(fd, backlog) != 0) {
        // errno is saved first because close() may overwrite it.
        const int error = errno;
        ::close(fd);
        return failure(error);
    }
    // With port 0 the system picks a free port. getsockname reads back the port actually bound, so
    // port() reports the real number and not 0.
    SocketAddress local;
    local.length = sizeof local.storage;
    ::getsockname(fd, local.get(), &local.length);
    fd_ = fd;
    port_ = portOf(local.storage);
    incoming_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    // The notifier is the connection's context, so the connection ends when incoming_ is reset.
    // onIncoming is read at each activation, so it may be set after listen().
    QObject::connect(incoming_.get(), &QSocketNotifier::activated, incoming_.get(), [this] {
        if (onIncoming)
            onIncoming();
    });
    return {};
}

LinkResult<TcpListener::Accepted> PosixTcpListener::accept()
{
    if (fd_ < 0)
        return LinkFailure{"Not listening"};
    for (;;) {
        SocketAddress peer;
        peer.length = sizeof peer.storage;
        const int fd = ::accept4(fd_, peer.get(), &peer.length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            return Accepted{std::make_unique<PosixTcpSocket>(fd), hostText(peer.storage)};
        // A connection that went away while queued is skipped; the next may be fine.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        // An empty queue is not a failure. An empty Accepted tells the caller to stop until the
        // notifier fires again.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Accepted{};
        return failure(errno);
    }
}

TcpListenerFactory systemTcpListeners()
{
    // Each call of the factory gives a new listener that is not yet listening.
    return [] { return std::make_unique<PosixTcpListener>(); };
}

}  // namespace korvane
