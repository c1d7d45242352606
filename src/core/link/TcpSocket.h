#pragma once
// One TCP connection as the TCP link needs it: a connect that does not block, and
// sends and receives that never wait, each told of by the owner's event loop when
// it can go on. The real one lives in the platform layer (core/link/platform);
// tests substitute fakes.
//
// Threads: every call and every event on the owner's thread. Destroying the socket
// closes the connection.

#include "core/link/LinkResult.h"

#include <cstdint>
#include <functional>
#include <string>

namespace korvane {

class TcpSocket {
public:
    enum class ConnectState { Connected, Pending };
    // What one receive found: count bytes (0: none waiting after all), or that the
    // peer has closed or reset the connection (nothing more will come).
    struct Received {
        int count = 0;
        bool peerClosed = false;
    };

    virtual ~TcpSocket() = default;

    // Starts connecting to an IPv4 address (dotted text) and port; fails when the
    // connect cannot even start (not an address, refused at once). Pending: the
    // outcome follows with onWritable (once watchWritable(true)) and connectResult().
    virtual LinkResult<ConnectState> startConnect(const std::string& host, std::uint16_t port) = 0;
    // After onWritable while pending: whether the connect succeeded, else why not.
    virtual LinkResult<void> connectResult() = 0;

    // Hands up to count bytes to the socket without waiting: how many it took (0
    // when its buffer is full), or a failure of the connection.
    virtual LinkResult<int> send(const std::uint8_t* data, int count) = 0;
    // Takes up to count bytes that have arrived, without waiting.
    virtual LinkResult<Received> receive(std::uint8_t* buffer, int count) = 0;

    // While on, onWritable is raised whenever the socket can take more bytes (or a
    // pending connect has finished).
    virtual void watchWritable(bool on) = 0;
    // While on, onReadable is raised whenever bytes have arrived, the peer has
    // closed, or the connection has failed: a receive() then tells which.
    virtual void watchReadable(bool on) = 0;
    // Raised from the event loop, never from within a call of this interface, so
    // the handlers may destroy the socket.
    std::function<void()> onWritable;
    std::function<void()> onReadable;
};

}  // namespace korvane
