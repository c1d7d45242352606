/*
 * Wraps the platform's transports: LoopbackOnlyTransports passes each serial-port and HID request
 * straight to the SystemTransports it owns, and wraps each TCP socket that SystemTransports makes
 * in a LoopbackOnlySocket. The wrapper checks the host in startConnect and passes every other
 * call, and the inner socket's writable event, through unchanged. A link therefore drives a real
 * socket that behaves as the platform's own.
 */
#pragma once
// The platform's transports for tests, with one guard: a TCP socket connects to
// 127.x addresses only, whatever a test asks for. Asking for any other host fails
// the test and connects nothing.

#include "core/link/platform/SystemTransports.h"

#include <gtest/gtest.h>

namespace korvane::test {

class LoopbackOnlySocket final : public TcpSocket {
public:
    explicit LoopbackOnlySocket(std::unique_ptr<TcpSocket> inner) : inner_(std::move(inner))
    {
        // The forwarder reads this wrapper's onWritable when the event fires, not when it is
        // bound, so a handler the link sets after construction still hears it. The lambda captures
        // this, but the inner socket is owned by the wrapper and dies with it.
        inner_->onWritable = [this] {
            if (onWritable)
                onWritable();
        };
    }
    ConnectStart startConnect(const std::string& host, std::uint16_t port) override
    {
        if (host.rfind("127.", 0) != 0) {
            ADD_FAILURE() << "a test asked to connect to " << host << "; tests connect to 127.0.0.1 only";
            // The inner socket is never asked to connect. ADD_FAILURE marks the test failed but
            // lets it run on, so the link sees an ordinary failed connect.
            return {ConnectState::Failed, "refused by the test guard"};
        }
        return inner_->startConnect(host, port);
    }
    std::string connectError() override { return inner_->connectError(); }
    int trySend(const std::uint8_t* data, int count) override { return inner_->trySend(data, count); }
    int receive(std::uint8_t* buffer, int count) override { return inner_->receive(buffer, count); }
    void shutdown() override { inner_->shutdown(); }
    void watchWritable(bool on) override { inner_->watchWritable(on); }

private:
    std::unique_ptr<TcpSocket> inner_;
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

private:
    SystemTransports system_;
};

}  // namespace korvane::test
