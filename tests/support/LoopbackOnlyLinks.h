#pragma once
// The platform's real transports for end-to-end tests, with one guard: the TCP
// client connects to loopback addresses only, whatever a test types. A test that
// asks for any other host fails, and nothing is connected.

#include "core/link/Hid.h"
#include "link/Transports.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace korvane::test {

class LoopbackOnlyTcpClient final : public TcpClient {
public:
    explicit LoopbackOnlyTcpClient(std::unique_ptr<TcpClient> inner) : inner_(std::move(inner)) {}

    void setRemote(const std::string& host, std::uint16_t port) override
    {
        allowed_ = host.rfind("127.", 0) == 0;
        if (!allowed_)
            ADD_FAILURE() << "a test asked to connect to " << host << "; tests connect to 127.0.0.1 only";
        inner_->setRemote(host, port);
    }
    void open() override
    {
        if (!allowed_)
            return;  // stays inactive: the connect is reported as failed
        forwardEvents();
        inner_->open();
    }
    bool active() const override { return inner_->active(); }
    bool waitWritable(int ms) override { return allowed_ && inner_->waitWritable(ms); }
    int send(const std::uint8_t* data, int count) override { return inner_->send(data, count); }
    int receive(std::uint8_t* buffer, int count) override { return inner_->receive(buffer, count); }
    void close() override
    {
        forwardEvents();
        inner_->close();
    }

private:
    void forwardEvents()
    {
        inner_->onConnected = onConnected;
        inner_->onDisconnected = onDisconnected;
    }

    std::unique_ptr<TcpClient> inner_;
    bool allowed_ = false;
};

class LoopbackOnlyLinkPlatform final : public LinkPlatform {
public:
    std::unique_ptr<SerialPort> createSerialPort() override { return systemLinkPlatform().createSerialPort(); }
    std::unique_ptr<TcpClient> createTcpClient() override
    {
        return std::make_unique<LoopbackOnlyTcpClient>(systemLinkPlatform().createTcpClient());
    }
    std::unique_ptr<HidController> createHidController() override { return systemLinkPlatform().createHidController(); }
};

}  // namespace korvane::test
