#pragma once
// A listening TCP socket as the remote-control server needs it: it listens on one
// address of this machine, and hands out the connections that have come in
// without ever waiting, each as a TcpSocket with its peer's address as text. The
// real one lives in the platform layer (core/link/platform); tests may substitute
// fakes.
//
// Threads: every call and every event on the owner's thread. Destroying the
// listener stops listening; connections already handed out live on.

#include "core/link/LinkResult.h"
#include "core/link/TcpSocket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace korvane {

class TcpListener {
public:
    // One connection taken from the queue; socket is null when none was waiting.
    struct Accepted {
        std::unique_ptr<TcpSocket> socket;
        // The peer's address as ipAddressText() writes it: "192.168.1.20", "::1".
        std::string peer;
    };

    virtual ~TcpListener() = default;

    // Starts listening on address (IPv4 or IPv6 text, see IpAddress.h) and port;
    // port 0 takes a free one, which port() then reports. Once only per listener.
    virtual LinkResult<void> listen(const std::string& address, std::uint16_t port, int backlog) = 0;
    // The port listened on; 0 before listen() succeeded.
    virtual std::uint16_t port() const = 0;
    // Takes the next connection that has come in, without waiting.
    virtual LinkResult<Accepted> accept() = 0;

    // Raised from the event loop, never from within a call of this interface,
    // whenever a connection is waiting to be accepted.
    std::function<void()> onIncoming;
};

// Makes a listener each time one is needed: the platform's, or a test's.
using TcpListenerFactory = std::function<std::unique_ptr<TcpListener>()>;
// The platform's listeners (core/link/platform).
TcpListenerFactory systemTcpListeners();

}  // namespace korvane
