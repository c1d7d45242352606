// Downloads a 393216-byte image to the simulator over TCP loopback through the real
// download engine and compares its wall time with the floor measured in the same
// run: the same number of lock-step round trips of 512-byte messages between two
// threads on a raw loopback socket pair, each side waiting in its receive.
//
// Two more floors show what the ways of reading cost, with nothing else of the
// tool: the answers read on the event loop's own thread when a socket notifier says
// they are there, as the TCP link reads; and the answers read by a reader thread
// that hands each copy to the event loop, as the USB link reads (and the TCP link
// did before). Each figure is the median of several runs taken in turns (argument:
// how many, default 5).
//
// Only 127.0.0.1 is used.

#include "procsim/Simulator.h"
#include "BenchSupport.h"
#include "BenchWindow.h"
#include "core/link/ReaderThread.h"
#include "support/core/FirmwareImages.h"
#include "support/core/TestFiles.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace korvane;
using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr std::size_t ImageSize = 393216;
constexpr int MessageSize = 512;
// Answered packets of a large-image download whose first probe finds the boards:
// probe, start, 1536 data blocks, end (the finish packet is not answered).
constexpr int RoundTrips = 1 + 1 + ImageSize / 256 + 1;
constexpr double TargetRatio = 1.10;

using korvane::bench::fail;

void setNoDelay(int fd)
{
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool sendAll(int fd, const std::uint8_t* data, int count)
{
    while (count > 0) {
        const ssize_t n = ::send(fd, data, static_cast<std::size_t>(count), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n, count -= static_cast<int>(n);
    }
    return true;
}

bool receiveAll(int fd, std::uint8_t* data, int count)
{
    while (count > 0) {
        const ssize_t n = ::recv(fd, data, static_cast<std::size_t>(count), 0);
        if (n <= 0)
            return false;
        data += n, count -= static_cast<int>(n);
    }
    return true;
}

// A loopback connection to a server thread that answers every 512-byte message
// with 512 bytes, count times, then closes.
class EchoPair {
public:
    explicit EchoPair(int count)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            fail("cannot listen on 127.0.0.1");

        server_ = std::thread([listener = listener_, count] {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            setNoDelay(fd);
            std::vector<std::uint8_t> buffer(MessageSize);
            for (int i = 0; i < count; ++i) {
                if (!receiveAll(fd, buffer.data(), MessageSize) || !sendAll(fd, buffer.data(), MessageSize))
                    break;
            }
            ::close(fd);
        });

        client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client_ < 0 || ::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            fail("cannot connect to 127.0.0.1");
        setNoDelay(client_);
    }
    ~EchoPair()
    {
        ::close(client_);
        server_.join();
        ::close(listener_);
    }
    int client() const { return client_; }

private:
    int listener_ = -1;
    int client_ = -1;
    std::thread server_;
};

// Lock-step round trips: the client sends 512 bytes and waits in its receive for
// the 512 bytes back.
Seconds rawRoundTrips(int count)
{
    EchoPair pair(count);
    std::vector<std::uint8_t> message(MessageSize, 0x5A);
    const auto start = SteadyClock::now();
    for (int i = 0; i < count; ++i) {
        if (!sendAll(pair.client(), message.data(), MessageSize))
            fail("raw send failed");
        if (!receiveAll(pair.client(), message.data(), MessageSize))
            fail("raw receive failed");
    }
    return SteadyClock::now() - start;
}

// Lock-step round trips driven from this thread's event loop: run() sends the first
// message and waits in the loop; each answer's bytes, however they arrive, go to
// take(), and every complete answer sends the next message until the last one.
class LoopRoundTrips {
public:
    LoopRoundTrips(int fd, int count) : fd_(fd), count_(count), message_(MessageSize, 0x5A) {}

    // Bytes still missing from the answer under way.
    int missing() const { return MessageSize - received_; }

    void take(int bytes)
    {
        received_ += bytes;
        if (received_ < MessageSize)
            return;
        received_ -= MessageSize;
        if (++answered_ == count_)
            loop_.quit();
        else
            send();
    }

    // The peer hung up or the socket failed: run() reports the early end.
    void stop() { loop_.quit(); }

    Seconds run(const char* what)
    {
        const auto start = SteadyClock::now();
        send();
        loop_.exec();
        const Seconds elapsed = SteadyClock::now() - start;
        if (answered_ != count_)
            fail(std::string("the ") + what + " round trips ended early");
        return elapsed;
    }

private:
    void send()
    {
        if (!sendAll(fd_, message_.data(), MessageSize))
            fail("raw send failed");
    }

    const int fd_;
    const int count_;
    std::vector<std::uint8_t> message_;
    QEventLoop loop_;
    int received_ = 0;
    int answered_ = 0;
};

// The same round trips with a reader thread and nothing else of the tool: the
// answers are read by the USB link's reader, which hands each copy to this
// thread's event loop, and the next message goes out from there.
Seconds handedOverRoundTrips(int count)
{
    EchoPair pair(count);
    const int fd = pair.client();
    LoopRoundTrips trips(fd, count);
    QObject owner;
    ReaderThread reader(
        owner, MessageSize,
        [fd](std::uint8_t* buffer, int capacity) {
            const ssize_t n = ::recv(fd, buffer, static_cast<std::size_t>(capacity), 0);
            return n > 0 ? static_cast<int>(n) : -1;
        },
        [fd] { ::shutdown(fd, SHUT_RDWR); },
        ReaderThread::Handlers{[&](const QByteArray& bytes) { trips.take(static_cast<int>(bytes.size())); },
                               [&] { trips.stop(); }});
    return trips.run("handed-over");
}

// The same round trips read on this thread instead: a socket notifier in the event
// loop says when the answer is there and it is received at once, with no second
// thread, as the TCP link reads.
Seconds notifiedRoundTrips(int count)
{
    EchoPair pair(count);
    const int fd = pair.client();
    LoopRoundTrips trips(fd, count);
    std::vector<std::uint8_t> answer(MessageSize);
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&] {
        const ssize_t n = ::recv(fd, answer.data(), static_cast<std::size_t>(trips.missing()), MSG_DONTWAIT);
        if (n > 0)
            trips.take(static_cast<int>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            trips.stop();
    });
    return trips.run("notified");
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;
};

// The download through the tool: link opened and the model query answered first,
// then "..." and Start; timed from the Start click to the end of the download.
struct ToolRun {
    Seconds elapsed;
    int barPaints = 0;
};
ToolRun toolDownload(const QString& imagePath, const std::vector<std::uint8_t>& image)
{
    procsim::Simulator sim;
    sim.setProbeZeros(0);
    const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");

    bench::BenchWindow window(port);
    auto& ui = window.ui();
    // Shown, on the firmware page, so the progress bar and label paint as they do
    // for a user watching the download.
    window.window().show();
    ui.pages->setTabVisible(ui.pages->indexOf(ui.firmwarePage), true);
    ui.pages->setCurrentWidget(ui.firmwarePage);
    PaintCounter paints;
    ui.downloadBar->installEventFilter(&paints);
    ui.tcpRadio->setChecked(true);
    ui.addressBox->setText(QStringLiteral("127.0.0.1"));
    if (!window.openSelectedLink())
        fail("the TCP link did not open, or the model query was not answered");

    window.dialogs.fileAnswer = imagePath;
    ui.chooseFirmwareButton->click();
    window.dialogs.shown = 0;

    const auto start = SteadyClock::now();
    ui.startButton->click();
    if (!bench::BenchWindow::runUntil([&] { return !window.processor().download().isRunning(); }, 120000))
        fail("the download did not end");
    const Seconds elapsed = SteadyClock::now() - start;

    if (!window.dialogs.last.startsWith(QStringLiteral("Process Done!!")))
        fail("the download failed: " + window.dialogs.last.toStdString());
    if (!sim.waitForPackets(RoundTrips + 1) || sim.image() != image)
        fail("the simulator did not collect the image");
    return {elapsed, paints.count};
}

}  // namespace

int main(int argc, char** argv)
{
    auto app = bench::makeBenchApplication(argc, argv);

    QTemporaryDir dir;
    const auto image = test::patternImage(ImageSize);
    const QString imagePath = test::writeTestFile(dir.filePath(QStringLiteral("main.bin")), image);

    // Each measurement several times, in turns, so a moment of load elsewhere on the
    // machine moves one run and not the medians.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> tools, floors, handedOvers, notifieds;
    int paints = 0;
    for (int i = 0; i < runs; ++i) {
        const ToolRun run = toolDownload(imagePath, image);
        tools.push_back(run.elapsed.count());
        paints = run.barPaints;
        floors.push_back(rawRoundTrips(RoundTrips).count());
        handedOvers.push_back(handedOverRoundTrips(RoundTrips).count());
        notifieds.push_back(notifiedRoundTrips(RoundTrips).count());
    }
    const double tool = bench::median(tools);
    const double floor = bench::median(floors);
    const double handedOver = bench::median(handedOvers);
    const double notified = bench::median(notifieds);
    const double ratio = tool / floor;
    const auto perTrip = [](double seconds) { return 1000 * seconds / RoundTrips; };

    std::printf("download of %zu bytes, %d round trips over 127.0.0.1, median of %d runs; machine load %s\n",
                ImageSize, RoundTrips, runs, bench::machineLoad().c_str());
    std::printf("  tool download         %8.3f s  (%.3f ms per round trip)\n", tool, perTrip(tool));
    std::printf("  progress bar paints   %8d  (last run)\n", paints);
    std::printf("  raw lock-step floor   %8.3f s  (%.3f ms per round trip)\n", floor, perTrip(floor));
    std::printf("  ratio tool/floor      %8.3f  (target at most %.2f: %s)\n", ratio, TargetRatio,
                ratio <= TargetRatio ? "met" : "NOT met");
    std::printf("  read-here floor       %8.3f s  (%.3f ms per round trip: raw sockets and a socket notifier\n"
                "                                   in the event loop, as the TCP link reads; nothing else of the tool)\n",
                notified, perTrip(notified));
    std::printf("  ratio read-here/raw   %8.3f  (what reading on the event loop alone costs)\n", notified / floor);
    std::printf("  ratio tool/read-here  %8.3f  (what the tool costs beyond it)\n", tool / notified);
    std::printf("  handed-over floor     %8.3f s  (%.3f ms per round trip: raw sockets, a reader thread handing\n"
                "                                   over to the event loop, as the USB link reads; for comparison)\n",
                handedOver, perTrip(handedOver));
    std::printf("  ratio handed-over/raw %8.3f\n", handedOver / floor);
    return 0;
}
