// The processor as a virtual USB HID device through the kernel's uhid interface.
#include "Uhid.h"
#include "Simulator.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

namespace procsim {

namespace {

// These are the vendor and product numbers the simulated processor presents, the same pair that
// the log line and the command-line output show as 0416:F002.
constexpr std::uint16_t kVendorId = 0x0416;
constexpr std::uint16_t kProductId = 0xF002;
constexpr std::uint16_t kBusUsb = 0x03;

// Writes one whole uhid_event and retries only when a signal interrupts the write. Success means
// the full event size went out, so a short write counts as a failure, just as an error does.
bool writeEvent(int fd, const uhid_event& ev)
{
    for (;;) {
        const ssize_t n = ::write(fd, &ev, sizeof ev);
        if (n < 0 && errno == EINTR)
            continue;
        return n == ssize_t(sizeof ev);
    }
}

} // namespace

// The size is checked before any byte is built, so 0 and sizes above kUhidMaxReportSize throw.
// Report Count uses the two-byte item form (0x96), which is why lo/hi can carry sizes past 255:
// 512 gives lo 0x00, hi 0x02. The descriptor is always 29 bytes long.
std::vector<std::uint8_t> vendorReportDescriptor(std::size_t reportSize)
{
    if (reportSize < 1 || reportSize > kUhidMaxReportSize)
        throw SimulatorError("report size " + std::to_string(reportSize) + " outside 1.." +
                             std::to_string(kUhidMaxReportSize));
    const auto lo = std::uint8_t(reportSize & 0xFF);
    const auto hi = std::uint8_t(reportSize >> 8);
    return {
        0x06, 0x00, 0xFF,   // Usage Page (vendor defined 0xFF00)
        0x09, 0x01,         // Usage (1)
        0xA1, 0x01,         // Collection (Application)
        0x15, 0x00,         //   Logical Minimum (0)
        0x26, 0xFF, 0x00,   //   Logical Maximum (255)
        0x75, 0x08,         //   Report Size (8)
        0x96, lo, hi,       //   Report Count (reportSize)
        0x09, 0x01,         //   Usage (1)
        0x81, 0x02,         //   Input (Data, Var, Abs)
        0x96, lo, hi,       //   Report Count (reportSize)
        0x09, 0x01,         //   Usage (1)
        0x91, 0x02,         //   Output (Data, Var, Abs)
        0xC0,               // End Collection
    };
}

int createUhidDevice(const UhidDeviceSetup& setup)
{
    // The descriptor is built before /dev/uhid is opened, so a bad report size throws without
    // leaving a descriptor open.
    const auto descriptor = vendorReportDescriptor(setup.reportSize);
    const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw SimulatorError(std::string("/dev/uhid not available (") + std::strerror(errno) +
                             "): a virtual USB device needs the uhid kernel module and write access "
                             "to /dev/uhid, usually root");
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    // Copying at most size-1 bytes into the zero-initialized event keeps the name terminated even
    // when setup.name is longer.
    std::strncpy(reinterpret_cast<char*>(ev.u.create2.name), setup.name.c_str(), sizeof ev.u.create2.name - 1);
    std::memcpy(ev.u.create2.rd_data, descriptor.data(), descriptor.size());
    ev.u.create2.rd_size = std::uint16_t(descriptor.size());
    ev.u.create2.bus = kBusUsb;
    ev.u.create2.vendor = setup.vendor;
    ev.u.create2.product = setup.product;
    if (!writeEvent(fd, ev)) {
        // errno is saved first because close() may overwrite it before the message is built.
        const int err = errno;
        ::close(fd);
        throw SimulatorError(std::string("cannot create the virtual USB device: ") + std::strerror(err));
    }
    return fd;
}

IdleUhidDevice::IdleUhidDevice(const UhidDeviceSetup& setup) : fd_(createUhidDevice(setup)) {}

IdleUhidDevice::~IdleUhidDevice()
{
    remove();
}

// Closing the descriptor removes the device. Setting -1 makes a second call, or the destructor
// after an explicit remove, do nothing.
void IdleUhidDevice::remove()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void Simulator::openUhid(std::size_t reportSize)
{
    // These two checks refuse a device after stop and a second device while the thread of an
    // earlier one has not been joined.
    if (stopping_)
        throw SimulatorError("simulator stopped");
    if (uhidThread_.joinable())
        throw SimulatorError("virtual USB device already present");
    const int fd = createUhidDevice({"procsim video processor", kVendorId, kProductId, reportSize});
    {
        // The descriptor and report size are published under sendMutex_ before the thread starts,
        // so sendUhidReport never runs before they are set.
        std::lock_guard lock(sendMutex_);
        uhidFd_ = fd;
        uhidReportSize_ = reportSize;
    }
    log("usb: virtual device 0416:F002 created, " + std::to_string(reportSize) + "-byte reports");
    uhidThread_ = std::thread([this] { uhidLoop(); });
}

void Simulator::uhidLoop()
{
    // The thread keeps its own copy of the descriptor for polling and reading. Answers go through
    // uhidFd_ under sendMutex_, which the close path below can reset.
    const int fd = uhidFd_;
    // This is passed by reference to onEnvelope as the connection's count. When it equals 1 after
    // the call, delayAnswer gets first = true.
    int count = 0;
    while (!stopping_) {
        // The wake pipe's read end is polled with the device. A readable wake byte ends the
        // otherwise endless wait, and so does a poll error.
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        const int rc = ::poll(fds, 2, -1);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || (fds[1].revents & POLLIN))
            break;
        uhid_event ev{};
        const ssize_t n = ::read(fd, &ev, sizeof ev);
        // An interrupted or not-yet-ready read is retried; end of file or any other error ends the
        // loop.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;

        switch (ev.type) {
        case UHID_OUTPUT: {
            // The host's write carries the report number first (0: no numbered
            // reports), then the report.
            const std::uint8_t* data = ev.u.output.data;
            std::size_t size = std::min<std::size_t>(ev.u.output.size, UHID_DATA_MAX);
            // A write longer than the report carries the report number first. With 64-byte
            // reports, 65 bytes become the 64 after that number, while exactly 64 bytes are taken
            // as they are.
            if (size > uhidReportSize_) {
                ++data;
                --size;
            }
            Envelope envelope;
            // Prefilling with 0xFF leaves bytes 64..511 of a 64-byte report as 0xFF, like
            // makeEnvelope. The copy is capped at 512 even though reports may reach 1024.
            envelope.fill(0xFF);
            std::memcpy(envelope.data(), data, std::min(size, kEnvelopeSize));
            const Answer answer = onEnvelope(Link::Uhid, envelope, count);
            if (!answer.bytes.empty()) {
                // This break leaves only the switch, so the answer and any configured close are
                // skipped. The while condition then decides whether to go on.
                if (!delayAnswer(count == 1))
                    break;
                sendUhidReport(answer.bytes.data(), answer.bytes.size());
            }
            if (answer.close) {
                log("usb: removing the device as configured");
                // The device is destroyed and closed under sendMutex_ so that no report is written
                // meanwhile. With uhidFd_ at -1, later sends return false, and returning here
                // skips the destroy at the end.
                std::lock_guard lock(sendMutex_);
                uhid_event destroy{};
                destroy.type = UHID_DESTROY;
                writeEvent(uhidFd_, destroy);
                ::close(uhidFd_);
                uhidFd_ = -1;
                return;
            }
            break;
        }
        case UHID_GET_REPORT: {
            // No feature or input reports on request: refuse, so the host does not wait.
            uhid_event reply{};
            // EIO as the error completes the host's request at once instead of leaving it to time
            // out.
            reply.type = UHID_GET_REPORT_REPLY;
            reply.u.get_report_reply.id = ev.u.get_report.id;
            reply.u.get_report_reply.err = EIO;
            std::lock_guard lock(sendMutex_);
            writeEvent(fd, reply);
            break;
        }
        case UHID_SET_REPORT: {
            uhid_event reply{};
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = ev.u.set_report.id;
            reply.u.set_report_reply.err = EIO;
            std::lock_guard lock(sendMutex_);
            writeEvent(fd, reply);
            break;
        }
        case UHID_OPEN:
            log("usb: host opened the device");
            break;
        case UHID_CLOSE:
            log("usb: host closed the device");
            break;
        default:
            break;
        }
    }
    // Leaving the loop by stop, a wake byte or a read failure unplugs the device, unless the close
    // path already did.
    std::lock_guard lock(sendMutex_);
    if (uhidFd_ >= 0) {
        uhid_event destroy{};
        destroy.type = UHID_DESTROY;
        writeEvent(uhidFd_, destroy);
    }
}

bool Simulator::sendUhidReport(const std::uint8_t* data, std::size_t size)
{
    std::lock_guard lock(sendMutex_);
    if (uhidFd_ < 0)
        return false;
    uhid_event ev{};
    ev.type = UHID_INPUT2;
    // Every report is exactly uhidReportSize_ bytes: a shorter answer is padded with 0xFF, and a
    // longer one is cut. A 512-byte answering envelope on 64-byte reports sends only its first 64
    // bytes.
    ev.u.input2.size = std::uint16_t(uhidReportSize_);
    std::memset(ev.u.input2.data, 0xFF, uhidReportSize_);
    std::memcpy(ev.u.input2.data, data, std::min(size, uhidReportSize_));
    return writeEvent(uhidFd_, ev);
}

} // namespace procsim
