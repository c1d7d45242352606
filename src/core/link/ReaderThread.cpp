#include "core/link/ReaderThread.h"

#include <vector>

namespace korvane {

ReaderThread::ReaderThread(QObject& owner, int capacity, Read read, std::function<void()> wake, Handlers handlers)
    : owner_(owner), capacity_(capacity), read_(std::move(read)), wake_(std::move(wake)), handlers_(std::move(handlers))
{
    thread_ = std::thread([this] { loop(); });
}

ReaderThread::~ReaderThread()
{
    stop();
}

void ReaderThread::stop()
{
    *current_ = false;
    stopping_ = true;
    if (wake_)
        wake_();
    if (thread_.joinable())
        thread_.join();
}

void ReaderThread::post(std::function<void()> handler)
{
    // The handler holds the flag, not the reader: it may run after the reader is
    // gone (then the flag says so), and a handler that stops the reader leaves
    // nothing of it in use.
    QMetaObject::invokeMethod(
        &owner_,
        [current = current_, handler = std::move(handler)] {
            if (*current)
                handler();
        },
        Qt::QueuedConnection);
}

void ReaderThread::loop()
{
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(capacity_));
    while (!stopping_) {
        const int count = read_(buffer.data(), capacity_);
        if (stopping_)
            break;
        if (count < 0) {
            if (handlers_.ended)
                post(handlers_.ended);
            break;
        }
        if (count > 0 && handlers_.bytesRead) {
            QByteArray bytes(reinterpret_cast<const char*>(buffer.data()), count);
            post([bytesRead = handlers_.bytesRead, bytes] { bytesRead(bytes); });
        }
    }
    finished_ = true;
}

}  // namespace korvane
