#include "core/remote/BufferedSocket.h"

#include <algorithm>

namespace korvane {

namespace {

constexpr int ChunkBytes = 64 * 1024;

}  // namespace

BufferedSocket::BufferedSocket(std::unique_ptr<TcpSocket> socket) : socket_(std::move(socket))
{
    socket_->onReadable = [this] { readAll(); };
    socket_->onWritable = [this] {
        if (failed_) {
            finish();
            return;
        }
        flush();
        if (unsent_.isEmpty() && closing_)
            finish();
    };
    socket_->watchReadable(true);
}

BufferedSocket::~BufferedSocket() = default;

void BufferedSocket::write(const QByteArray& bytes)
{
    if (finished_ || failed_)
        return;
    unsent_ += bytes;
    flush();
}

void BufferedSocket::closeAfterSend()
{
    closing_ = true;
    // The end is told of from the event loop, once the socket says it can take more.
    socket_->watchWritable(true);
}

void BufferedSocket::flush()
{
    while (!unsent_.isEmpty() && !failed_) {
        const int count = int(std::min<qsizetype>(unsent_.size(), ChunkBytes));
        const LinkResult<int> sent = socket_->send(reinterpret_cast<const std::uint8_t*>(unsent_.constData()), count);
        if (!sent) {
            failed_ = true;  // told of on the next writable event
        } else if (*sent == 0) {
            break;
        } else {
            unsent_.remove(0, *sent);
        }
    }
    // Waits for room while bytes are left, for the failure to be told, or for the close.
    socket_->watchWritable(!unsent_.isEmpty() || failed_ || closing_);
}

void BufferedSocket::readAll()
{
    std::uint8_t buffer[ChunkBytes];
    for (;;) {
        const LinkResult<TcpSocket::Received> received = socket_->receive(buffer, ChunkBytes);
        if (!received || received->peerClosed) {
            finish();
            return;
        }
        if (received->count == 0)
            return;
        // A copy runs, so that the handler may replace the owner's.
        if (const auto handler = onReceived; handler && !closing_)
            handler(QByteArray(reinterpret_cast<const char*>(buffer), received->count));
        if (finished_)
            return;
    }
}

void BufferedSocket::finish()
{
    if (finished_)
        return;
    finished_ = true;
    socket_->watchReadable(false);
    socket_->watchWritable(false);
    if (const auto handler = onClosed)
        handler();
}

}  // namespace korvane
