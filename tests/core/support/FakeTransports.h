#pragma once
// Fake transports for the link tests: TCP sockets that record what the links send
// and let a test feed input, fill a socket's send buffer, or finish or fail a
// connect; a host lookup that answers when the test says; the serial port and HID
// devices of FakeSerialPort.h and FakeHid.h. Input is taken by the links' reader
// threads, so everything they share is guarded.

#include "core/link/LinkError.h"
#include "core/link/TransportFactory.h"
#include "support/FakeHid.h"
#include "support/FakeSerialPort.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvane::test {

class FakeTcpSocket final : public TcpSocket {
public:
    // How startConnect answers.
    ConnectStart start{ConnectState::Pending, {}};

    ConnectStart startConnect(const std::string& h, std::uint16_t p) override
    {
        host = h;
        port = p;
        if (connects)
            connects->push_back(h + ":" + std::to_string(p));
        return start;
    }
    std::string connectError() override { return connectFailure; }
    int trySend(const std::uint8_t* data, int count) override
    {
        if (broken)
            return -1;
        const int taken = room < 0 ? count : std::min(count, room);
        if (room >= 0)
            room -= taken;
        sent.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(taken));
        if (sentLog)
            sentLog->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(taken));
        return taken;
    }
    int receive(std::uint8_t* buffer, int count) override
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !input_.empty() || peerClosed_ || shut_; });
        if (input_.empty())
            return 0;
        std::string chunk = std::move(input_.front());
        input_.pop_front();
        const int n = std::min<int>(count, static_cast<int>(chunk.size()));
        std::memcpy(buffer, chunk.data(), static_cast<std::size_t>(n));
        return n;
    }
    void shutdown() override
    {
        {
            std::lock_guard lock(mutex_);
            shut_ = true;
        }
        changed_.notify_all();
        if (shutdowns)
            ++*shutdowns;
    }
    void watchWritable(bool on) override { watching = on; }

    // Test side, on the test's thread.
    // The pending connect ends: connected when failure is empty.
    void finishConnect(const std::string& failure = {})
    {
        connectFailure = failure;
        if (watching && onWritable)
            onWritable();
    }
    // The socket can take `bytes` more; the link hears of it when it is watching.
    void makeRoom(int bytes)
    {
        room = room < 0 ? bytes : room + bytes;
        if (watching && onWritable)
            onWritable();
    }
    // One receive's worth of bytes arrives.
    void arrive(const std::string& bytes)
    {
        {
            std::lock_guard lock(mutex_);
            input_.push_back(bytes);
        }
        changed_.notify_all();
    }
    void closeFromPeer()
    {
        {
            std::lock_guard lock(mutex_);
            peerClosed_ = true;
        }
        changed_.notify_all();
    }

    std::string host;
    std::uint16_t port = 0;
    std::vector<std::string>* connects = nullptr;  // where each connect is noted, outliving the socket
    int* shutdowns = nullptr;                      // counts this socket's shutdowns, outliving it
    std::string* sentLog = nullptr;                // also takes every byte sent, outliving the socket
    std::string connectFailure;
    std::string sent;  // every byte the socket took, in order
    int room = -1;     // bytes the send buffer can still take; -1: no limit
    bool broken = false;
    bool watching = false;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> input_;
    bool peerClosed_ = false;
    bool shut_ = false;
};

// Host lookups that wait for the test: it answers the latest one not abandoned.
class FakeHostLookup final : public HostLookup {
public:
    std::unique_ptr<Pending> lookup(const std::string& name, std::function<void(const Answer&)> done) override
    {
        names.push_back(name);
        auto pending = std::make_unique<FakePending>(*this);
        waiting_ = pending.get();
        done_ = std::move(done);
        return pending;
    }

    // Test side: the lookup under way finds ipv4, or fails with error when ipv4 is
    // empty. False when none is under way (none was asked for, or it was abandoned).
    bool answer(const std::string& ipv4, const std::string& error = "No IPv4 address is known for the name")
    {
        if (!waiting_)
            return false;
        waiting_ = nullptr;
        auto done = std::move(done_);
        done(Answer{ipv4, ipv4.empty() ? error : std::string()});
        return true;
    }
    bool waiting() const { return waiting_ != nullptr; }

    std::vector<std::string> names;  // every name looked up

private:
    class FakePending final : public Pending {
    public:
        explicit FakePending(FakeHostLookup& lookup) : lookup_(lookup) {}
        ~FakePending() override
        {
            if (lookup_.waiting_ == this)
                lookup_.waiting_ = nullptr;
        }

    private:
        FakeHostLookup& lookup_;
    };

    FakePending* waiting_ = nullptr;
    std::function<void(const Answer&)> done_;
};

class FakeTransports final : public TransportFactory {
public:
    std::vector<std::string> serialPortNames() override { return ports; }
    std::unique_ptr<SerialPort> createSerialPort() override
    {
        auto port = std::make_unique<FakeSerialPort>();
        port->writeWhileClosed = false;
        port->openError = serialOpenError;
        serial = port.get();
        ++serialPorts;
        return port;
    }
    std::unique_ptr<TcpSocket> createTcpSocket() override
    {
        auto socket = std::make_unique<FakeTcpSocket>();
        socket->start = nextConnect;
        socket->connects = &connects;
        socket->shutdowns = &tcpShutdowns;
        tcpSent.clear();
        socket->sentLog = &tcpSent;
        tcp = socket.get();
        ++tcpSockets;
        return socket;
    }
    HidController& hidController() override { return hid; }
    HostLookup& hostLookup() override { return lookup; }

    FakeHidController hid;
    FakeHostLookup lookup;
    // Each serial port made refuses to open with this message (none when empty).
    std::string serialOpenError;
    // The serial ports listed.
    std::vector<std::string> ports{"/dev/ttyFAKE0", "/dev/ttyFAKE1"};
    // How the next socket's connect starts.
    TcpSocket::ConnectStart nextConnect{TcpSocket::ConnectState::Pending, {}};
    // "host:port" of every connect started.
    std::vector<std::string> connects;
    // The latest transports made (owned by their links; gone when a link gives them up).
    FakeSerialPort* serial = nullptr;
    FakeTcpSocket* tcp = nullptr;
    int tcpSockets = 0;
    // Shutdowns of the sockets made; a closed link has also let its socket go, so a
    // test asks here rather than the socket.
    int tcpShutdowns = 0;
    // Every byte the latest socket took, kept when its link lets it go.
    std::string tcpSent;
    int serialPorts = 0;
};

}  // namespace korvane::test
