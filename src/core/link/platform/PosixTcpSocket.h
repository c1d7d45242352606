#pragma once
// The TCP socket on POSIX sockets: non-blocking from the start, with Qt socket
// notifiers on the owner's thread for readability (bytes arrived, the peer closed,
// the connection failed) and writability (a connect finishing, room in the send
// buffer). Nothing here waits; the connection is shut down in both directions and
// the descriptor closed when the socket goes away. A socket is either made empty
// for startConnect(), or made from a connection a listener has accepted.

#include "core/link/TcpSocket.h"

#include <memory>

class QSocketNotifier;

namespace korvane {

class PosixTcpSocket final : public TcpSocket {
public:
    PosixTcpSocket();
    // Takes over a connected, non-blocking descriptor (from accept4).
    explicit PosixTcpSocket(int connectedDescriptor);
    ~PosixTcpSocket() override;
    PosixTcpSocket(const PosixTcpSocket&) = delete;
    PosixTcpSocket& operator=(const PosixTcpSocket&) = delete;

    LinkResult<ConnectState> startConnect(const std::string& host, std::uint16_t port) override;
    LinkResult<void> connectResult() override;
    LinkResult<int> send(const std::uint8_t* data, int count) override;
    LinkResult<Received> receive(std::uint8_t* buffer, int count) override;
    void watchWritable(bool on) override;
    void watchReadable(bool on) override;

private:
    void watch();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> writable_;
    std::unique_ptr<QSocketNotifier> readable_;
};

}  // namespace korvane
