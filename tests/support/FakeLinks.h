/*
 * Stands in for the serial, TCP and HID transports so tests run without hardware. FakeLinkPlatform
 * hands each fake out as an owned object and keeps a raw pointer to the last one it made, so a
 * test can inspect writes and drive events. The serial port and TCP client record what was sent,
 * and flags decide how their calls turn out. The HID controller keeps shared entries; claiming one
 * wraps it in a FakeHidDevice that marks it claimed until destroyed. Each entry guards its queues
 * with a mutex, because reads can come from another thread.
 */
#pragma once
// Fake transports: they record what the tool sends and let a test feed replies.

#include "link/Transports.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvane::test {

class FakeSerialPort final : public SerialPort {
public:
    std::vector<std::string> ports{"/dev/ttyFAKE0", "/dev/ttyFAKE1"};
    std::vector<std::string> listPorts() override { return ports; }
    void open(const std::string& name) override
    {
        // The check comes before any state change, so a failed open leaves openedName and the open
        // flag untouched and never calls onAfterOpen.
        if (failOpen)
            throw LinkError("Unable to open com port (Error: 2)");
        openedName = name;
        open_ = true;
        // The handler runs after the flag is set, so it already sees isOpen() as true.
        if (onAfterOpen)
            onAfterOpen();
    }
    bool isOpen() const override { return open_; }
    void purge() override
    {
        ++purges;
        // Only the queued input is discarded; frames already recorded in written stay for the test
        // to check.
        incoming.clear();
    }
    void write(const std::uint8_t* data, int count) override
    {
        // With writeWhileClosed left at its default of true, this check never fails.
        if (!open_ && !writeWhileClosed)
            throw LinkError("Port Not Open");
        // Each write call adds one entry of exactly count raw bytes, so a 12-byte frame becomes
        // one 12-character string.
        written.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
    }
    int waitingCount() override { return static_cast<int>(incoming.size()); }
    int read(std::uint8_t* buffer, int count) override
    {
        // Takes the smaller of the request and the queue. With 5 bytes queued and count 12, it
        // copies 5, returns 5 and empties the queue; with nothing queued it returns 0.
        const int n = std::min<int>(count, static_cast<int>(incoming.size()));
        std::copy_n(incoming.begin(), n, buffer);
        incoming.erase(incoming.begin(), incoming.begin() + n);
        return n;
    }
    // Closing clears only the flag; incoming and written keep their contents.
    void close() override { open_ = false; }

    // Appends bytes as if they had arrived and raises the bytes-received event.
    void receive(const std::string& bytes)
    {
        // Bytes are appended before the event, so a handler that checks waitingCount() or reads
        // already finds them.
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
        // The client counts as active even when the connect fails; connected, and the onConnected
        // call, depend only on connectSucceeds.
        connected_ = connectSucceeds;
        if (connected_ && onConnected)
            onConnected();
    }
    bool active() const override { return active_; }
    // The time-out is ignored; the answer is just whether the last open connected.
    bool waitWritable(int) override { return connected_; }
    int send(const std::uint8_t* data, int count) override
    {
        sent.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
        // Every byte is recorded and reported as sent; no partial send happens.
        return count;
    }
    // Returns -1 whatever the buffer or count.
    int receive(std::uint8_t*, int) override { return -1; }
    void close() override
    {
        // onDisconnected fires only when a connected client closes; closing a failed or already
        // closed client raises nothing.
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

// One fake HID device. The test feeds input reports and reads the reports written;
// the reader thread takes the input, so everything shared is guarded.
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
        // Notifying after the scoped lock is released lets the woken reader take the mutex and
        // re-check its predicate straight away.
        changed_.notify_all();
    }
    // Unplugs the device: it leaves the enumeration and every read fails.
    void unplug()
    {
        {
            std::lock_guard lock(mutex_);
            present_ = false;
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
        // Returns a copy made under the lock, so the test gets a consistent snapshot while a
        // reader thread may still be writing.
        return written_;
    }
    std::size_t queued() const
    {
        std::lock_guard lock(mutex_);
        return input_.size();
    }

    const HidDeviceInfo info;
    const int inputLength;
    const int outputLength;
    // Main thread only.
    bool claimed = false;
    int flushes = 0;

private:
    // flush, write and read are private, so they are reachable only through a claimed
    // FakeHidDevice.
    friend class FakeHidDevice;
    void flush()
    {
        std::lock_guard lock(mutex_);
        input_.clear();
    }
    bool write(const std::uint8_t* data, int length)
    {
        std::lock_guard lock(mutex_);
        // After unplug, writes fail and nothing is recorded.
        if (!present_)
            return false;
        written_.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        return true;
    }
    int read(std::uint8_t* buffer, int length, int timeoutMs)
    {
        std::unique_lock lock(mutex_);
        // Waits up to timeoutMs and wakes early on an unplug or a new report; the predicate also
        // covers spurious wake-ups.
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !present_ || !input_.empty(); });
        // Unplugging wins over queued input: -1 comes back even while reports are still waiting.
        if (!present_)
            return -1;
        if (input_.empty())
            return 0;
        const auto report = std::move(input_.front());
        input_.pop_front();
        // A report longer than the buffer is cut short: a 65-byte report read into 64 bytes
        // returns 64, and the last byte is lost.
        const int n = std::min<int>(length, static_cast<int>(report.size()));
        std::copy_n(report.begin(), n, buffer);
        return n;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> input_;
    std::vector<std::string> written_;
    bool present_ = true;
};

class FakeHidDevice final : public HidDevice {
public:
    explicit FakeHidDevice(std::shared_ptr<FakeHidEntry> entry) : entry_(std::move(entry)) {}
    // Releasing the claim lets the same entry be claimed again by a later device.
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

private:
    // Shared ownership keeps the entry alive even if the test drops it from the controller's list.
    std::shared_ptr<FakeHidEntry> entry_;
};

class FakeHidController final : public HidController {
public:
    // Plugs in a device at the end of the controller's list.
    FakeHidEntry& plugIn(std::uint16_t vendorId, std::uint16_t productId, int inputLength = 65,
                         int outputLength = 65)
    {
        // The name comes from the list size, so the first device is /dev/hidrawFAKE0 and the next
        // /dev/hidrawFAKE1. Unplugged entries stay in the list, so names are not reused.
        const std::string path = "/dev/hidrawFAKE" + std::to_string(devices.size());
        devices.push_back(std::make_shared<FakeHidEntry>(HidDeviceInfo{vendorId, productId, path}, inputLength,
                                                         outputLength));
        // The reference stays valid as the vector grows, because the entry lives on the heap
        // behind its shared_ptr.
        return *devices.back();
    }
    // Raises the device-change notification, as the platform does after a plug or unplug.
    void deviceChanged()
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
        for (const auto& device : devices) {
            // The first present, unclaimed entry that matches both ids is taken, so a second claim
            // for the same ids gets the next match.
            if (device->present() && !device->claimed && device->info.vendorId == vendorId &&
                device->info.productId == productId) {
                device->claimed = true;
                return std::make_unique<FakeHidDevice>(device);
            }
        }
        throw LinkError("USB device not found");
    }

    std::vector<std::shared_ptr<FakeHidEntry>> devices;
    int enumerations = 0;
};

class FakeLinkPlatform final : public LinkPlatform {
public:
    std::unique_ptr<SerialPort> createSerialPort() override
    {
        auto port = std::make_unique<FakeSerialPort>();
        // The pointer does not own the object and is valid only while the returned object lives;
        // each later call replaces it.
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
    // Each pointer stays null until its create call runs.
    FakeSerialPort* serial = nullptr;
    FakeTcpClient* tcp = nullptr;
    FakeHidController* hid = nullptr;
};

}  // namespace korvane::test
