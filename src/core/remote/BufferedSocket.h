#pragma once
// One accepted connection of the remote-control server, over a TcpSocket: what is
// written is kept until the socket takes it, what arrives is handed on as it comes,
// and the connection can be closed once everything written has gone out.
//
// onReceived gets the bytes that arrived; onClosed is raised once when the
// connection is over: the peer closed or reset it, sending failed, or
// closeAfterSend() has sent the last byte. Both come from the event loop, never
// from within a call of this class; neither may destroy this object (the owner
// destroys it later, see RemoteServer::drop). Destroying it closes the connection.
//
// Threads: every call and every event on the owner's thread.

#include "core/link/TcpSocket.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace korvane {

class BufferedSocket {
public:
    explicit BufferedSocket(std::unique_ptr<TcpSocket> socket);
    ~BufferedSocket();
    BufferedSocket(const BufferedSocket&) = delete;
    BufferedSocket& operator=(const BufferedSocket&) = delete;

    // Queues bytes behind those not sent yet and sends what the socket takes now.
    void write(const QByteArray& bytes);
    // Bytes written but not yet taken by the socket.
    qsizetype bytesToWrite() const { return unsent_.size(); }
    // Ends the connection once every byte written has gone out; what arrives
    // meanwhile is read and dropped.
    void closeAfterSend();

    std::function<void(const QByteArray&)> onReceived;
    std::function<void()> onClosed;

private:
    void flush();
    void readAll();
    void finish();

    std::unique_ptr<TcpSocket> socket_;
    QByteArray unsent_;
    bool closing_ = false;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace korvane
