#pragma once
// The platform's transports for tests, with two guards: a TCP socket connects to
// 127.x addresses only, and the only host name looked up is "localhost", whatever a
// test asks for. Asking for any other host fails the test and reaches nothing.

#include "core/link/platform/SystemTransports.h"

#include <gtest/gtest.h>

namespace korvane::test {

class LoopbackOnlySocket final : public TcpSocket {
public:
    explicit LoopbackOnlySocket(std::unique_ptr<TcpSocket> inner) : inner_(std::move(inner))
    {
        inner_->onWritable = [this] {
            if (onWritable)
                onWritable();
        };
        inner_->onReadable = [this] {
            if (onReadable)
                onReadable();
        };
    }
    LinkResult<ConnectState> startConnect(const std::string& host, std::uint16_t port) override
    {
        if (host.rfind("127.", 0) != 0) {
            ADD_FAILURE() << "a test asked to connect to " << host << "; tests connect to 127.0.0.1 only";
            return LinkFailure{"refused by the test guard"};
        }
        return inner_->startConnect(host, port);
    }
    LinkResult<void> connectResult() override { return inner_->connectResult(); }
    LinkResult<int> send(const std::uint8_t* data, int count) override { return inner_->send(data, count); }
    LinkResult<Received> receive(std::uint8_t* buffer, int count) override { return inner_->receive(buffer, count); }
    void watchWritable(bool on) override { inner_->watchWritable(on); }
    void watchReadable(bool on) override { inner_->watchReadable(on); }

private:
    std::unique_ptr<TcpSocket> inner_;
};

class LoopbackOnlyLookup final : public HostLookup {
public:
    explicit LoopbackOnlyLookup(HostLookup& inner) : inner_(inner) {}
    std::unique_ptr<Pending> lookup(const std::string& name, std::function<void(const Answer&)> done) override
    {
        if (name != "localhost") {
            ADD_FAILURE() << "a test asked to look up " << name << "; tests look up localhost only";
            // Answered as a failure, by way of a lookup that cannot reach further.
            return inner_.lookup("localhost", [done](const Answer&) { done(LinkFailure{"refused by the test guard"}); });
        }
        return inner_.lookup(name, std::move(done));
    }

private:
    HostLookup& inner_;
};

class LoopbackOnlyTransports final : public TransportFactory {
public:
    std::vector<std::string> serialPortNames() override { return system_.serialPortNames(); }
    std::unique_ptr<SerialPort> createSerialPort() override { return system_.createSerialPort(); }
    std::unique_ptr<TcpSocket> createTcpSocket() override
    {
        return std::make_unique<LoopbackOnlySocket>(system_.createTcpSocket());
    }
    HidController& hidController() override { return system_.hidController(); }
    HostLookup& hostLookup() override { return lookup_; }

private:
    SystemTransports system_;
    LoopbackOnlyLookup lookup_{system_.hostLookup()};
};

}  // namespace korvane::test
