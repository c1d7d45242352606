#pragma once
// One TCP connection as the TCP link needs it: a connect that does not block, sends
// that take what the socket can hold at once, and a receive that blocks on the
// reader thread until data comes or the socket is shut down. The real one lives in
// the platform layer (core/link/platform); tests substitute fakes.
//
// Threads: receive() runs on the reader thread; everything else on the owner's
// thread, where onWritable is raised too.

#include <cstdint>
#include <functional>
#include <string>

namespace korvane {

class TcpSocket {
public:
    enum class ConnectState { Connected, Pending, Failed };
    struct ConnectStart {
        ConnectState state = ConnectState::Failed;
        std::string error;  // why it failed, for the user
    };

    virtual ~TcpSocket() = default;

    // Starts connecting to an IPv4 address (dotted text) and port. Pending: the
    // result follows with onWritable (once watchWritable(true)) and connectError().
    virtual ConnectStart startConnect(const std::string& host, std::uint16_t port) = 0;
    // After onWritable while pending: empty when connected, else why it failed.
    virtual std::string connectError() = 0;

    // Hands up to count bytes to the socket without waiting: the count taken (0
    // when its buffer is full), or -1 when the connection has failed.
    virtual int trySend(const std::uint8_t* data, int count) = 0;
    // Reader thread: waits until data arrives; 1..count bytes, 0 when the peer has
    // closed or the socket was shut down, -1 on failure.
    virtual int receive(std::uint8_t* buffer, int count) = 0;
    // Ends the connection in both directions and wakes a receive that waits.
    virtual void shutdown() = 0;

    // While on, onWritable is raised whenever the socket can take more bytes (or a
    // pending connect has finished).
    virtual void watchWritable(bool on) = 0;
    std::function<void()> onWritable;
};

}  // namespace korvane
