#pragma once
// The reader of a link whose transport blocks (USB): a thread that reads,
// copies what it read and hands the copy to the link's thread. It never waits for
// the link's thread and touches nothing of the link; everything it read is
// handled there, in the order it was read.
//
// Hand-over: the reader appends each copy to an inbox guarded by a mutex and, when
// the inbox was empty, posts a wake-up event that it never touches again; the
// link's thread then takes everything the inbox holds.
//
// Stopping: stop() (on the link's thread) sets a flag, wakes the read in progress
// through the transport and joins the thread, which ends within one read. What
// the reader handed over and the link's thread has not handled yet is dropped, so
// nothing it read is reported after stop() has returned.

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace korvane {

class ReaderThread {
public:
    // Reads into buffer (capacity bytes): how many bytes were read, 0 for nothing
    // this time (read again), or -1 when reading has ended (the transport failed or
    // the peer has gone).
    using Read = std::function<int(std::uint8_t* buffer, int capacity)>;

    struct Handlers {
        // On the owner's thread: a copy of the bytes of one read.
        std::function<void(const QByteArray& bytes)> bytesRead;
        // On the owner's thread, once: reading ended by itself (not by stop()).
        std::function<void()> ended;
    };

    // Starts reading at once; the handlers run on owner's thread. wake makes a
    // read in progress return soon (from the owner's thread, in stop()).
    ReaderThread(QObject& owner, int capacity, Read read, std::function<void()> wake, Handlers handlers);
    // Stops the reader.
    ~ReaderThread();
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    // On the owner's thread: ends the reader and drops what it handed over and was
    // not handled yet. Safe to call from within a handler, and more than once.
    void stop();

private:
    struct Inbox;
    class Mailbox;

    void loop();

    const int capacity_;
    const Read read_;
    const std::function<void()> wake_;
    const std::shared_ptr<Inbox> inbox_;
    // Lives on the owner's thread and takes the wake-ups; a child of the owner.
    Mailbox* mailbox_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace korvane
