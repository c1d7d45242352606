#pragma once
// Fake transports for the link tests: TCP sockets that record what the links send
// and let a test feed input, fill a socket's send buffer, or finish or fail a
// connect; a host lookup that answers when the test says; the serial port and HID
// devices of FakeSerialPort.h and FakeHid.h. A socket tells of input from the
// event loop, as the real one does.

#include "core/link/TransportFactory.h"
#include "support/core/FakeHid.h"
#include "support/core/FakeSerialPort.h"

#include <QObject>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace korvane::test {

class FakeTcpSocket final : public TcpSocket {
public:
    // How startConnect answers.
    LinkResult<ConnectState> start = ConnectState::Pending;

    ~FakeTcpSocket() override
    {
        if (released)
            ++*released;
    }

    LinkResult<ConnectState> startConnect(const std::string& h, std::uint16_t p) override
    {
        host = h;
        port = p;
        if (connects)
            connects->push_back(h + ":" + std::to_string(p));
        return start;
    }
    LinkResult<void> connectResult() override
    {
        if (connectFailure.empty())
            return {};
        return LinkFailure{connectFailure};
    }
    LinkResult<int> send(const std::uint8_t* data, int count) override
    {
        if (broken)
            return LinkFailure{"Broken pipe (Error: 32)"};
        const int taken = room < 0 ? count : std::min(count, room);
        if (room >= 0)
            room -= taken;
        sent.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(taken));
        if (sentLog)
            sentLog->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(taken));
        return taken;
    }
    LinkResult<Received> receive(std::uint8_t* buffer, int count) override
    {
        ++receives;
        if (input_.empty()) {
            if (!receiveFailure.empty())
                return LinkFailure{receiveFailure};
            return Received{0, peerClosed_};
        }
        std::string chunk = std::move(input_.front());
        input_.pop_front();
        const int n = std::min<int>(count, static_cast<int>(chunk.size()));
        std::memcpy(buffer, chunk.data(), static_cast<std::size_t>(n));
        // Readable as long as something is there, as a socket notifier is.
        if (!input_.empty())
            raiseReadable();
        return Received{n, false};
    }
    void watchWritable(bool on) override { watching = on; }
    void watchReadable(bool on) override
    {
        watchingReadable = on;
        if (on)
            raiseReadable();
    }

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
    // One receive's worth of bytes arrives; the link hears of it from the event loop.
    void arrive(const std::string& bytes)
    {
        input_.push_back(bytes);
        raiseReadable();
    }
    // The peer closes, after what has arrived.
    void closeFromPeer()
    {
        peerClosed_ = true;
        raiseReadable();
    }
    // Receives fail with this message once what has arrived is taken.
    void failReceiving(const std::string& message)
    {
        receiveFailure = message;
        raiseReadable();
    }

    std::string host;
    std::uint16_t port = 0;
    std::vector<std::string>* connects = nullptr;  // where each connect is noted, outliving the socket
    int* released = nullptr;                       // counts sockets let go, outliving them
    std::string* sentLog = nullptr;                // also takes every byte sent, outliving the socket
    std::string connectFailure;
    std::string receiveFailure;
    std::string sent;  // every byte the socket took, in order
    int room = -1;     // bytes the send buffer can still take; -1: no limit
    int receives = 0;
    bool broken = false;
    bool watching = false;
    bool watchingReadable = false;

private:
    // Tells the link from the event loop, as a socket notifier does; nothing once
    // the socket is gone.
    void raiseReadable()
    {
        QMetaObject::invokeMethod(
            &events_,
            [this] {
                if (watchingReadable && onReadable)
                    onReadable();
            },
            Qt::QueuedConnection);
    }

    QObject events_;
    std::deque<std::string> input_;
    bool peerClosed_ = false;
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
        if (ipv4.empty())
            done(LinkFailure{error});
        else
            done(ipv4);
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
        socket->released = &tcpReleased;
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
    LinkResult<TcpSocket::ConnectState> nextConnect = TcpSocket::ConnectState::Pending;
    // "host:port" of every connect started.
    std::vector<std::string> connects;
    // The latest transports made (owned by their links; gone when a link gives them up).
    FakeSerialPort* serial = nullptr;
    FakeTcpSocket* tcp = nullptr;
    int tcpSockets = 0;
    // Sockets made and let go again; a test asks here rather than the socket, which
    // is gone.
    int tcpReleased = 0;
    // Every byte the latest socket took, kept when its link lets it go.
    std::string tcpSent;
    int serialPorts = 0;
};

}  // namespace korvane::test
