#pragma once
// Fake transports: they record what the tool sends and let a test feed replies.

#include "link/Transports.h"
// The serial port and HID fakes are the core tests' own.
#include "../core/support/FakeHid.h"
#include "../core/support/FakeSerialPort.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvane::test {

class FakeTcpClient final : public TcpClient {
public:
    void setRemote(const std::string& h, std::uint16_t p) override
    {
        host = h;
        port = p;
    }
    void open() override
    {
        active_ = true;
        connected_ = connectSucceeds;
        if (connected_ && onConnected)
            onConnected();
    }
    bool active() const override { return active_; }
    bool waitWritable(int) override { return connected_; }
    int send(const std::uint8_t* data, int count) override
    {
        sent.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
        return count;
    }
    int receive(std::uint8_t*, int) override { return -1; }
    void close() override
    {
        const bool was = connected_;
        active_ = connected_ = false;
        if (was && onDisconnected)
            onDisconnected();
    }

    std::vector<std::string> sent;
    std::string host;
    std::uint16_t port = 0;
    bool connectSucceeds = true;

private:
    bool active_ = false;
    bool connected_ = false;
};

class FakeLinkPlatform final : public LinkPlatform {
public:
    std::unique_ptr<SerialPort> createSerialPort() override
    {
        auto port = std::make_unique<FakeSerialPort>();
        serial = port.get();
        return port;
    }
    std::unique_ptr<TcpClient> createTcpClient() override
    {
        auto client = std::make_unique<FakeTcpClient>();
        tcp = client.get();
        return client;
    }
    std::unique_ptr<HidController> createHidController() override
    {
        auto controller = std::make_unique<FakeHidController>();
        hid = controller.get();
        return controller;
    }
    FakeSerialPort* serial = nullptr;
    FakeTcpClient* tcp = nullptr;
    FakeHidController* hid = nullptr;
};

}  // namespace korvane::test
