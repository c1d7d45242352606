#pragma once
// A fake HID controller and devices: the test plugs devices in and out, feeds
// input reports, floods a reader or makes reads fail, and reads the reports
// written. Reports are taken by reader threads, so everything they share is
// guarded.

#include "core/link/Hid.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvane::test {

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
    LinkResult<void> writeReport(const std::uint8_t* data, int length) override
    {
        if (!entry_->write(data, length))
            return LinkFailure{"Unable to write to the USB device (Error: 19)"};
        return {};
    }
    LinkResult<int> readReport(std::uint8_t* buffer, int length, int timeoutMs) override
    {
        const int read = entry_->read(buffer, length, timeoutMs);
        if (read < 0)
            return LinkFailure{"The USB device has gone"};
        return read;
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
    LinkResult<std::unique_ptr<HidDevice>> claim(std::uint16_t vendorId, std::uint16_t productId) override
    {
        for (const auto& device : devices)
            if (device->present() && !device->claimed && device->info.vendorId == vendorId &&
                device->info.productId == productId)
                return std::unique_ptr<HidDevice>(std::make_unique<FakeHidDevice>(device));
        return LinkFailure{"USB device not found"};
    }
    LinkResult<std::unique_ptr<HidDevice>> claimNode(const std::string& path) override
    {
        for (const auto& device : devices)
            if (device->present() && device->info.path == path) {
                if (device->claimed)
                    return LinkFailure{"USB device already in use"};
                return std::unique_ptr<HidDevice>(std::make_unique<FakeHidDevice>(device));
            }
        return LinkFailure{"USB device not found"};
    }

    std::vector<std::shared_ptr<FakeHidEntry>> devices;
    int enumerations = 0;
};

}  // namespace korvane::test
