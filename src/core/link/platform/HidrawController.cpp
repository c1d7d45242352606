#include "core/link/platform/HidrawController.h"

#include "core/link/HidReportDescriptor.h"

#include <QSocketNotifier>
#include <hidapi/hidapi.h>
#include <libudev.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace korvane {

namespace {

std::string errorText(const char* what, int error)
{
    return std::string(what) + " (Error: " + std::to_string(error) + ")";
}

// The report descriptor of an open hidraw node, or nothing when it cannot be read.
std::optional<HidReportLengths> readReportLengths(int fd)
{
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size < 0 || size > HID_MAX_DESCRIPTOR_SIZE)
        return std::nullopt;
    hidraw_report_descriptor descriptor{};
    descriptor.size = static_cast<__u32>(size);
    if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0)
        return std::nullopt;
    return parseHidReportLengths(descriptor.value, static_cast<std::size_t>(size));
}

// A claimed device: its hidraw node, opened for reading and writing. The main
// thread writes while the reader thread reads; both are plain calls on the
// descriptor, which the kernel serialises.
class HidrawDevice final : public HidDevice {
public:
    HidrawDevice(std::string path, int fd, const HidReportLengths& lengths, std::function<void()> release)
        : path_(std::move(path)), fd_(fd), lengths_(lengths), release_(std::move(release))
    {
    }
    ~HidrawDevice() override
    {
        ::close(fd_);
        if (wake_ >= 0)
            ::close(wake_);
        if (release_)
            release_();
    }

    const std::string& path() const override { return path_; }

    void flushInput() override
    {
        std::uint8_t discard[MaxHidReportLength];
        pollfd ready{fd_, POLLIN, 0};
        while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) && !(ready.revents & (POLLERR | POLLHUP)))
            if (::read(fd_, discard, sizeof discard) <= 0)
                break;
    }

    int inputReportLength() const override { return lengths_.input; }
    int outputReportLength() const override { return lengths_.output; }

    LinkResult<void> writeReport(const std::uint8_t* data, int length) override
    {
        // The node takes the report id first, 0 for a device without numbered
        // reports; the driver leaves that byte off on the wire.
        ssize_t written;
        do
            written = ::write(fd_, data, static_cast<std::size_t>(length));
        while (written < 0 && errno == EINTR);
        if (written < 0)
            return LinkFailure{errorText("Unable to write to the USB device", errno)};
        if (written != length)
            return LinkFailure{"The USB device took part of a report"};
        return {};
    }

    LinkResult<int> readReport(std::uint8_t* buffer, int length, int timeoutMs) override
    {
        if (length <= 0)
            return LinkFailure{"The USB device has no input report"};
        pollfd ready[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int polled = ::poll(ready, wake_ >= 0 ? 2 : 1, timeoutMs);
        if (polled == 0 || (polled < 0 && errno == EINTR))
            return 0;
        if (wake_ >= 0 && ready[1].revents)
            return 0;  // interrupted, and so is every later read
        if (polled < 0)
            return LinkFailure{errorText("Unable to read from the USB device", errno)};
        if (ready[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return LinkFailure{"The USB device has gone"};
        // A device without numbered reports delivers them without the id byte:
        // put the 0 in front so the envelope always starts at byte 1.
        const int skip = lengths_.numbered ? 0 : 1;
        if (skip)
            buffer[0] = 0;
        const ssize_t got = ::read(fd_, buffer + skip, static_cast<std::size_t>(length - skip));
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                return 0;
            return LinkFailure{errorText("Unable to read from the USB device", errno)};
        }
        if (got == 0)
            return 0;
        return static_cast<int>(got) + skip;
    }

    void interruptRead() override
    {
        if (wake_ < 0)
            return;
        const std::uint64_t one = 1;
        // The counter stays set: the wake is seen by the read now waiting and by any later.
        [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    }

private:
    const std::string path_;
    const int fd_;
    const HidReportLengths lengths_;
    const std::function<void()> release_;
    // Wakes a read from another thread; without one a read ends after its time-out.
    const int wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

}  // namespace

std::unique_ptr<HidDevice> makeHidrawDevice(std::string path, int fd, const HidReportLengths& lengths,
                                            std::function<void()> release)
{
    return std::make_unique<HidrawDevice>(std::move(path), fd, lengths, std::move(release));
}

HidrawController::HidrawController() : claimed_(std::make_shared<std::set<std::string>>())
{
    // The udev daemon's events come once it has set a new node up. Where no daemon
    // runs, nothing would relay them: the kernel's events serve instead. Without
    // any monitor (no netlink, say) devices are still found and claimed; only
    // plugging and unplugging goes unnoticed, apart from the claimed device's
    // removal, which its reader notices.
    udev_ = udev_new();
    if (udev_) {
        udev_queue* queue = udev_queue_new(udev_);
        const bool kernelEvents = !queue || !udev_queue_get_udev_is_active(queue);
        if (queue)
            udev_queue_unref(queue);
        monitor_ = udev_monitor_new_from_netlink(udev_, kernelEvents ? "kernel" : "udev");
    }
    if (monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) >= 0 &&
        udev_monitor_enable_receiving(monitor_) >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { monitorReadable(); });
    }
}

HidrawController::~HidrawController()
{
    notifier_.reset();
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
}

void HidrawController::monitorReadable()
{
    // One notification for every burst: a device with several interfaces brings
    // several nodes at once.
    bool changed = false;
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(device);
        if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0))
            changed = true;
        udev_device_unref(device);
    }
    if (changed && onDeviceChange)
        onDeviceChange();
}

std::vector<HidDeviceInfo> HidrawController::enumerate()
{
    std::vector<HidDeviceInfo> devices;
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* entry = list; entry; entry = entry->next)
        devices.push_back({entry->vendor_id, entry->product_id, entry->path ? entry->path : ""});
    hid_free_enumeration(list);
    return devices;
}

LinkResult<std::unique_ptr<HidDevice>> HidrawController::claim(std::uint16_t vendorId, std::uint16_t productId)
{
    std::string path;
    hid_device_info* list = hid_enumerate(vendorId, productId);
    for (const hid_device_info* entry = list; entry; entry = entry->next) {
        if (entry->path && !claimed_->count(entry->path)) {
            path = entry->path;
            break;
        }
    }
    hid_free_enumeration(list);
    if (path.empty())
        return LinkFailure{"USB device not found"};
    return openNode(path);
}

LinkResult<std::unique_ptr<HidDevice>> HidrawController::claimNode(const std::string& path)
{
    if (claimed_->count(path))
        return LinkFailure{"USB device already in use"};
    return openNode(path);
}

LinkResult<std::unique_ptr<HidDevice>> HidrawController::openNode(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return LinkFailure{errorText("Unable to open USB device", errno)};
    const auto lengths = readReportLengths(fd);
    if (!lengths) {
        ::close(fd);
        return LinkFailure{"USB device reports not supported"};
    }
    claimed_->insert(path);
    // The claim is given back when the device goes, even after the controller.
    return makeHidrawDevice(path, fd, *lengths, [claimed = claimed_, path] { claimed->erase(path); });
}

}  // namespace korvane
