#pragma once
// The TCP listener on POSIX sockets: a non-blocking listening socket (address
// reuse on, so a port just given up can be taken again at once) with a Qt socket
// notifier on the owner's thread that tells of connections waiting. Accepted
// connections are non-blocking PosixTcpSockets of their own. The descriptor is
// closed when the listener goes away.

#include "core/link/TcpListener.h"

#include <memory>

class QSocketNotifier;

namespace korvane {

class PosixTcpListener final : public TcpListener {
public:
    PosixTcpListener();
    ~PosixTcpListener() override;
    PosixTcpListener(const PosixTcpListener&) = delete;
    PosixTcpListener& operator=(const PosixTcpListener&) = delete;

    LinkResult<void> listen(const std::string& address, std::uint16_t port, int backlog) override;
    std::uint16_t port() const override { return port_; }
    LinkResult<Accepted> accept() override;

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::unique_ptr<QSocketNotifier> incoming_;
};

}  // namespace korvane
