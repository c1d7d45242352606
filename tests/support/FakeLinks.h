#pragma once
// Fake transports: they record what the tool sends and let a test feed replies.

#include "link/Transports.h"

#include <algorithm>
#include <string>
#include <vector>

namespace korvane::test {

class FakeSerialPort final : public SerialPort {
public:
    std::vector<std::string> ports{"/dev/ttyFAKE0", "/dev/ttyFAKE1"};
    std::vector<std::string> listPorts() override { return ports; }
    void open(const std::string& name) override
    {
        if (failOpen)
            throw LinkError("Unable to open com port (Error: 2)");
        openedName = name;
        open_ = true;
        if (onAfterOpen)
            onAfterOpen();
    }
    bool isOpen() const override { return open_; }
    void purge() override
    {
        ++purges;
        incoming.clear();
    }
    void write(const std::uint8_t* data, int count) override
    {
        if (!open_ && !writeWhileClosed)
            throw LinkError("Port Not Open");
        written.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
    }
    int waitingCount() override { return static_cast<int>(incoming.size()); }
    int read(std::uint8_t* buffer, int count) override
    {
        const int n = std::min<int>(count, static_cast<int>(incoming.size()));
        std::copy_n(incoming.begin(), n, buffer);
        incoming.erase(incoming.begin(), incoming.begin() + n);
        return n;
    }
    void close() override { open_ = false; }

    // Appends bytes as if they had arrived and raises the bytes-received event.
    void receive(const std::string& bytes)
    {
        incoming.insert(incoming.end(), bytes.begin(), bytes.end());
        if (onBytesReceived)
            onBytesReceived();
    }

    // The frames written, as text (each 12 bytes, CR LF included).
    std::vector<std::string> written;
    std::vector<std::uint8_t> incoming;
    std::string openedName;
    int purges = 0;
    bool failOpen = false;
    // Lets tests send over a "link" they have marked open without opening the port.
    bool writeWhileClosed = true;

private:
    bool open_ = false;
};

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
    FakeSerialPort* serial = nullptr;
    FakeTcpClient* tcp = nullptr;
};

}  // namespace korvane::test
