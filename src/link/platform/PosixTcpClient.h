#pragma once
// The TCP client on POSIX sockets.
//
// open() connects without blocking the caller longer than the connect time-out:
// the socket connects in non-blocking mode and the connect is waited on for
// writability; once connected the socket is switched to blocking mode. The reader
// thread's receive blocks until data arrives; close() shuts the socket down, which
// wakes a blocked receive. A send waits for room in the socket buffer only up to
// the send time-out and fails when it cannot complete by then. The socket is shared
// between the client and a running receive, so its descriptor is closed only when
// both have let go of it and a receive never reads from a descriptor number that
// was reused meanwhile.

#include "link/Transports.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace korvane {

class PosixTcpClient final : public TcpClient {
public:
    explicit PosixTcpClient(int connectTimeoutMs = 3000, int sendTimeoutMs = 2000);
    ~PosixTcpClient() override;

    void setRemote(const std::string& host, std::uint16_t port) override;
    void open() override;
    bool active() const override;
    bool waitWritable(int ms) override;
    int send(const std::uint8_t* data, int count) override;
    int receive(std::uint8_t* buffer, int count) override;
    void close() override;

private:
    struct Socket;
    std::shared_ptr<Socket> current() const;

    const int connectTimeoutMs_;
    const int sendTimeoutMs_;
    std::string host_;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;  // guards socket_ between the main thread and the reader
    std::shared_ptr<Socket> socket_;
};

}  // namespace korvane
