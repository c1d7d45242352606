#pragma once
// Fake transports for the link tests: a serial port, TCP sockets and HID devices
// that record what the links send and let a test feed input, fill a socket's send
// buffer, finish or fail a connect, unplug a device or flood a reader. Input is
// taken by the links' reader threads, so everything they share is guarded.

#include "core/link/LinkError.h"
#include "core/link/TransportFactory.h"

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

class FakeSerialPort final : public SerialPort {
public:
    std::vector<std::string> listPorts() override { return {"/dev/ttyFAKE0", "/dev/ttyFAKE1"}; }
    void open(const std::string& name) override
    {
        if (!openError.empty())
            throw LinkError(openError);
        openedName = name;
        open_ = true;
    }
    bool isOpen() const override { return open_; }
    void purge() override
    {
        ++purges;
        incoming.clear();
    }
    void write(const std::uint8_t* data, int count) override
    {
        if (!open_)
            throw LinkError("Port Not Open");
        if (!writeError.empty())
            throw LinkError(writeError);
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

    // Bytes arrive and the bytes-received event is raised.
    void arrive(const std::string& bytes)
    {
        incoming.insert(incoming.end(), bytes.begin(), bytes.end());
        if (onBytesReceived)
            onBytesReceived();
    }

    std::vector<std::string> written;
    std::vector<std::uint8_t> incoming;
    std::string openedName;
    std::string openError;   // open() fails with this message
    std::string writeError;  // write() fails with this message
    int purges = 0;

private:
    bool open_ = false;
};

class FakeTcpSocket final : public TcpSocket {
public:
    // How startConnect answers.
    ConnectStart start{ConnectState::Pending, {}};

    ConnectStart startConnect(const std::string& h, std::uint16_t p) override
    {
        host = h;
        port = p;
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
    bool isShutDown() const
    {
        std::lock_guard lock(mutex_);
        return shut_;
    }

    std::string host;
    std::uint16_t port = 0;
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

// One fake HID device, shared by the controller's list and a claimed device.
class FakeHidEntry {
public:
    FakeHidEntry(HidDeviceInfo info, int inputLength, int outputLength)
        : info(std::move(info)), inputLength(inputLength), outputLength(outputLength)
    {
    }

    // Queues one input report (report id first) for the reader.
    void feed(std::vector<std::uint8_t> report)
    {
        {
            std::lock_guard lock(mutex_);
            input_.push_back(std::move(report));
        }
        changed_.notify_all();
    }
    // From now on every read returns at once with a report "<n>" counting up
    // from 0 (report id first), as fast as the reader reads.
    void flood()
    {
        {
            std::lock_guard lock(mutex_);
            flooding_ = true;
        }
        changed_.notify_all();
    }
    // The device goes: it leaves the enumeration and every read fails.
    void unplug()
    {
        {
            std::lock_guard lock(mutex_);
            present_ = false;
        }
        changed_.notify_all();
    }
    // Reading fails (a hang-up) while the device stays listed.
    void hangUp()
    {
        {
            std::lock_guard lock(mutex_);
            hungUp_ = true;
        }
        changed_.notify_all();
    }
    bool present() const
    {
        std::lock_guard lock(mutex_);
        return present_;
    }
    std::vector<std::string> written() const
    {
        std::lock_guard lock(mutex_);
        return written_;
    }
    std::size_t queued() const
    {
        std::lock_guard lock(mutex_);
        return input_.size();
    }
    int reads() const
    {
        std::lock_guard lock(mutex_);
        return reads_;
    }

    const HidDeviceInfo info;
    const int inputLength;
    const int outputLength;
    // A read waits until something happens, however long its time-out: only an
    // interrupt ends an idle read. Set before the device is read.
    bool waitsForever = false;
    // Test's thread only.
    bool claimed = false;
    int flushes = 0;

    void flush()
    {
        std::lock_guard lock(mutex_);
        input_.clear();
    }
    bool write(const std::uint8_t* data, int length)
    {
        std::lock_guard lock(mutex_);
        if (!present_)
            return false;
        written_.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        return true;
    }
    int read(std::uint8_t* buffer, int length, int timeoutMs)
    {
        std::unique_lock lock(mutex_);
        const auto ready = [this] { return !present_ || hungUp_ || interrupted_ || flooding_ || !input_.empty(); };
        if (waitsForever)
            changed_.wait(lock, ready);
        else
            changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        if (interrupted_)
            return 0;
        if (!present_ || hungUp_)
            return -1;
        std::vector<std::uint8_t> report;
        if (!input_.empty()) {
            report = std::move(input_.front());
            input_.pop_front();
        } else if (flooding_) {
            const std::string count = std::to_string(floodCount_++);
            report.push_back(0);
            report.insert(report.end(), count.begin(), count.end());
        } else {
            return 0;
        }
        ++reads_;
        const int n = std::min<int>(length, static_cast<int>(report.size()));
        std::copy_n(report.begin(), n, buffer);
        return n;
    }
    void interrupt()
    {
        {
            std::lock_guard lock(mutex_);
            interrupted_ = true;
        }
        changed_.notify_all();
    }
    // A new claim starts with a device that can be read again.
    void resetInterrupt()
    {
        std::lock_guard lock(mutex_);
        interrupted_ = false;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> input_;
    std::vector<std::string> written_;
    bool present_ = true;
    bool hungUp_ = false;
    bool interrupted_ = false;
    bool flooding_ = false;
    int floodCount_ = 0;
    int reads_ = 0;
};

class FakeHidDevice final : public HidDevice {
public:
    explicit FakeHidDevice(std::shared_ptr<FakeHidEntry> entry) : entry_(std::move(entry))
    {
        entry_->claimed = true;
        entry_->resetInterrupt();
    }
    ~FakeHidDevice() override { entry_->claimed = false; }
    const std::string& path() const override { return entry_->info.path; }
    void flushInput() override
    {
        ++entry_->flushes;
        entry_->flush();
    }
    int inputReportLength() const override { return entry_->inputLength; }
    int outputReportLength() const override { return entry_->outputLength; }
    bool writeReport(const std::uint8_t* data, int length) override { return entry_->write(data, length); }
    int readReport(std::uint8_t* buffer, int length, int timeoutMs) override
    {
        return entry_->read(buffer, length, timeoutMs);
    }
    void interruptRead() override { entry_->interrupt(); }

private:
    std::shared_ptr<FakeHidEntry> entry_;
};

class FakeHidController final : public HidController {
public:
    // Plugs a device in at the end of the list, without a notification.
    FakeHidEntry& plugIn(std::uint16_t vendorId, std::uint16_t productId, int inputLength = 65,
                         int outputLength = 65)
    {
        const std::string path = "/dev/hidrawFAKE" + std::to_string(devices.size());
        devices.push_back(std::make_shared<FakeHidEntry>(HidDeviceInfo{vendorId, productId, path}, inputLength,
                                                         outputLength));
        return *devices.back();
    }
    FakeHidEntry& plugInProcessor(int inputLength = 65, int outputLength = 65)
    {
        return plugIn(DeviceVendorId, DeviceProductId, inputLength, outputLength);
    }
    // The plug and unplug notification, as the platform raises it.
    void notify()
    {
        if (onDeviceChange)
            onDeviceChange();
    }

    std::vector<HidDeviceInfo> enumerate() override
    {
        ++enumerations;
        std::vector<HidDeviceInfo> present;
        for (const auto& device : devices)
            if (device->present())
                present.push_back(device->info);
        return present;
    }
    std::unique_ptr<HidDevice> claim(std::uint16_t vendorId, std::uint16_t productId) override
    {
        for (const auto& device : devices)
            if (device->present() && !device->claimed && device->info.vendorId == vendorId &&
                device->info.productId == productId)
                return std::make_unique<FakeHidDevice>(device);
        throw LinkError("USB device not found");
    }
    std::unique_ptr<HidDevice> claimNode(const std::string& path) override
    {
        for (const auto& device : devices)
            if (device->present() && device->info.path == path) {
                if (device->claimed)
                    throw LinkError("USB device already in use");
                return std::make_unique<FakeHidDevice>(device);
            }
        throw LinkError("USB device not found");
    }

    std::vector<std::shared_ptr<FakeHidEntry>> devices;
    int enumerations = 0;
};

class FakeTransports final : public TransportFactory {
public:
    std::vector<std::string> serialPortNames() override { return {"/dev/ttyFAKE0", "/dev/ttyFAKE1"}; }
    std::unique_ptr<SerialPort> createSerialPort() override
    {
        auto port = std::make_unique<FakeSerialPort>();
        serial = port.get();
        return port;
    }
    std::unique_ptr<TcpSocket> createTcpSocket() override
    {
        auto socket = std::make_unique<FakeTcpSocket>();
        socket->start = nextConnect;
        tcp = socket.get();
        ++tcpSockets;
        return socket;
    }
    HidController& hidController() override { return hid; }

    FakeHidController hid;
    // How the next socket's connect starts.
    TcpSocket::ConnectStart nextConnect{TcpSocket::ConnectState::Pending, {}};
    // The latest transports made (owned by their links).
    FakeSerialPort* serial = nullptr;
    FakeTcpSocket* tcp = nullptr;
    int tcpSockets = 0;
};

}  // namespace korvane::test
