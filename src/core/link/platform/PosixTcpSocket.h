#pragma once
// The TCP socket on POSIX sockets: non-blocking from the start, with a Qt socket
// notifier on the owner's thread for writability (a connect finishing, room in the
// send buffer). The reader thread's receive waits in poll() on the same socket; a
// shutdown wakes it. The descriptor is closed when the socket goes away, which the
// TCP link does only after its reader has ended.

#include "core/link/TcpSocket.h"

#include <memory>

class QSocketNotifier;

namespace korvane {

class PosixTcpSocket final : public TcpSocket {
public:
    PosixTcpSocket();
    ~PosixTcpSocket() override;
    PosixTcpSocket(const PosixTcpSocket&) = delete;
    PosixTcpSocket& operator=(const PosixTcpSocket&) = delete;

    ConnectStart startConnect(const std::string& host, std::uint16_t port) override;
    std::string connectError() override;
    int trySend(const std::uint8_t* data, int count) override;
    int receive(std::uint8_t* buffer, int count) override;
    void shutdown() override;
    void watchWritable(bool on) override;

private:
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> writable_;
    // Reader thread only: whether the descriptor blocks (set by the first receive).
    bool blocking_ = false;
};

}  // namespace korvane
