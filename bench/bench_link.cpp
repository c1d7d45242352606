// Exchanges per second and mean round trip of single command frames through the
// tool's own send and receive path (the processor's link: the TCP link reading on
// the window's thread, or the serial link's bytes-received handler), against the
// simulator over TCP loopback and over a pseudo-terminal. Beside them, in the same
// run, raw ping-pongs with nothing of the tool in between: 512-byte messages over a
// loopback socket and 12-byte frames over a pseudo-terminal, each against a bare
// echo and against the simulator. Only 127.0.0.1 is connected to.

// The simulator first: its headers use names that Qt defines as macros.
#include "procsim/Simulator.h"

#include "BenchWindow.h"
#include "core/base/Frame.h"
#include "core/link/Envelope.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

using namespace korvane;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Each measurement runs this long (or until MaxExchanges), and the measurements take
// turns for Rounds rounds, so that a change in the machine's load falls on all alike.
constexpr auto MeasureFor = std::chrono::milliseconds(125);
constexpr int Rounds = 4;
constexpr long MaxExchanges = 200000;

struct Figure {
    long exchanges = 0;
    double seconds = 0;
    double roundTripSum = 0;  // seconds
    long bad = 0;             // answers that were not the expected reply
    void add(const Figure& other)
    {
        exchanges += other.exchanges;
        seconds += other.seconds;
        roundTripSum += other.roundTripSum;
        bad += other.bad;
    }
    double rate() const { return seconds > 0 ? exchanges / seconds : 0; }
    double meanMicros() const { return exchanges > 0 ? roundTripSum / exchanges * 1e6 : 0; }
};

double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// ---- Raw ping-pong ----

bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes request, reads an answer of the same size, again and again.
Figure pingPong(int fd, const std::vector<std::uint8_t>& request, const std::function<bool(const std::uint8_t*)>& good)
{
    Figure figure;
    std::vector<std::uint8_t> answer(request.size());
    const auto start = SteadyClock::now();
    while (figure.exchanges < MaxExchanges && SteadyClock::now() - start < MeasureFor) {
        const auto sent = SteadyClock::now();
        if (!writeAll(fd, request.data(), request.size()) || !readAll(fd, answer.data(), answer.size()))
            break;
        figure.roundTripSum += secondsSince(sent);
        ++figure.exchanges;
        figure.bad += good(answer.data()) ? 0 : 1;
    }
    figure.seconds = secondsSince(start);
    return figure;
}

// A thread that echoes fixed-size messages on fd until the other side goes away.
std::thread echoThread(int fd, std::size_t size)
{
    return std::thread([fd, size] {
        std::vector<std::uint8_t> buffer(size);
        while (readAll(fd, buffer.data(), size) && writeAll(fd, buffer.data(), size)) {
        }
    });
}

void noDelay(int fd)
{
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int connectLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    noDelay(fd);
    return fd;
}

std::vector<std::uint8_t> envelopeBytes(const Frame& frame)
{
    const Envelope envelope = commandEnvelope(frame);
    return std::vector<std::uint8_t>(envelope.begin(), envelope.end());
}

// 512-byte messages over a loopback socket to a bare echo thread.
Figure rawTcpEcho(const Frame& frame)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int client = connectLoopback(ntohs(address.sin_port));
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    noDelay(server);
    auto echo = echoThread(server, EnvelopeSize);
    const auto request = envelopeBytes(frame);
    const Figure figure = pingPong(client, request, [&](const std::uint8_t* a) {
        return std::memcmp(a, request.data(), request.size()) == 0;
    });
    ::shutdown(client, SHUT_RDWR);
    echo.join();
    ::close(client);
    ::close(server);
    ::close(listener);
    return figure;
}

// 512-byte envelopes straight to the simulator, which answers each with one.
Figure rawTcpSimulator(std::uint16_t port, const Frame& frame)
{
    const int client = connectLoopback(port);
    if (client < 0)
        return {};
    const Figure figure = pingPong(client, envelopeBytes(frame), [&](const std::uint8_t* a) {
        return std::memcmp(a + EnvelopePayloadOffset, frame.data(), 6) == 0;
    });
    ::close(client);
    return figure;
}

// Opens a pseudo-terminal's slave in raw mode, as the serial port does.
int openRawTerminal(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
    return fd;
}

// 12-byte frames over a pseudo-terminal to a bare echo thread on its master side.
Figure rawPtyEcho(const Frame& frame)
{
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return {};
    termios settings{};
    ::tcgetattr(slave, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave, TCSANOW, &settings);
    auto echo = echoThread(master, FrameSize);
    const std::vector<std::uint8_t> request(frame.begin(), frame.end());
    const Figure figure = pingPong(slave, request, [&](const std::uint8_t* a) {
        return std::memcmp(a, request.data(), request.size()) == 0;
    });
    ::close(slave);  // the echo's read fails and it ends
    echo.join();
    ::close(master);
    return figure;
}

// 12-byte frames straight to the simulator's pseudo-terminal.
Figure rawPtySimulator(const std::string& path, const Frame& frame)
{
    const int fd = openRawTerminal(path);
    if (fd < 0)
        return {};
    const Figure figure = pingPong(fd, std::vector<std::uint8_t>(frame.begin(), frame.end()),
                                   [&](const std::uint8_t* a) { return std::memcmp(a, frame.data(), 6) == 0; });
    ::close(fd);
    return figure;
}

// ---- Through the tool ----

// Sends the next frame each time the window's link reports a reception, the way the
// sequence runner answers a reply.
class ToolPingPong : public QObject {
public:
    ToolPingPong(bench::BenchWindow& window, const Frame& frame) : w_(window), frame_(frame)
    {
        connect(&w_.processor().link(), &DeviceLink::received, this, &ToolPingPong::received);
    }

    Figure run()
    {
        figure_ = {};
        start_ = SteadyClock::now();
        running_ = true;
        sendNext();
        bench::BenchWindow::runUntil([this] { return !running_; }, 10000);
        running_ = false;
        figure_.seconds = secondsSince(start_);
        return figure_;
    }

private:
    void received(const Reception& reception)
    {
        if (!running_)
            return;
        figure_.roundTripSum += secondsSince(sent_);
        ++figure_.exchanges;
        figure_.bad += std::memcmp(reception.reply.data(), frame_.data(), 6) == 0 ? 0 : 1;
        if (figure_.exchanges < MaxExchanges && SteadyClock::now() - start_ < MeasureFor)
            sendNext();
        else
            running_ = false;
    }
    void sendNext()
    {
        sent_ = SteadyClock::now();
        w_.processor().link().sendFrame(frame_);
    }

    bench::BenchWindow& w_;
    Frame frame_;
    Figure figure_;
    bool running_ = false;
    SteadyClock::time_point start_, sent_;
};

// Opens the link with the window's own controls and waits for the model query.
bool openLink(bench::BenchWindow& w, const std::string& ptyPath)
{
    auto& ui = w.ui();
    if (ptyPath.empty()) {
        ui.tcpRadio->setChecked(true);
        ui.addressBox->setText(QStringLiteral("127.0.0.1"));
    } else {
        ui.serialRadio->setChecked(true);
        ui.serialPortBox->setEditText(QString::fromStdString(ptyPath));
    }
    if (!w.openSelectedLink()) {
        std::fprintf(stderr, "bench_link: the link did not open: %s\n", qPrintable(w.dialogs.last));
        return false;
    }
    return true;
}

void printRow(const char* name, const Figure& f)
{
    std::printf("%-34s %9ld %12.0f %14.1f%s\n", name, f.exchanges, f.rate(), f.meanMicros(),
                f.bad ? "  (unexpected answers!)" : "");
}

void printRatio(const char* name, const Figure& raw, const Figure& tool)
{
    if (tool.rate() > 0)
        std::printf("%-34s %9.1f\n", name, raw.rate() / tool.rate());
}

}  // namespace

int main(int argc, char** argv)
{
    auto app = bench::makeBenchApplication(argc, argv);
    // A read of slot A, TV1, top-left x: the simulator answers with the stored value.
    const Frame frame = makeFrame("S00XAAR000");

    procsim::Simulator sim;  // logs nothing
    const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");
    const std::string ptyPath = sim.openPty();

    Figure toolTcp, toolPty, rawTcp, rawTcpSim, rawPty, rawPtySim;
    bench::BenchWindow w(port);
    ToolPingPong pingPong(w, frame);
    for (int round = 1; round <= Rounds; ++round) {
        if (!openLink(w, {}))
            return 1;
        toolTcp.add(pingPong.run());
        w.ui().connectButton->click();
        if (!sim.waitForDisconnections(2 * round - 1))
            return 1;
        rawTcpSim.add(rawTcpSimulator(port, frame));
        if (!sim.waitForDisconnections(2 * round))
            return 1;
        rawTcp.add(rawTcpEcho(frame));

        if (!openLink(w, ptyPath))
            return 1;
        toolPty.add(pingPong.run());
        w.ui().connectButton->click();
        rawPtySim.add(rawPtySimulator(ptyPath, frame));
        rawPty.add(rawPtyEcho(frame));
        sim.clearRecords();
    }

    std::printf("%-34s %9s %12s %14s\n", "single command frames", "exchanges", "per second", "mean trip (us)");
    printRow("tool over TCP, simulator", toolTcp);
    printRow("raw 512-byte socket, simulator", rawTcpSim);
    printRow("raw 512-byte socket, echo", rawTcp);
    printRow("tool over a pty, simulator", toolPty);
    printRow("raw 12-byte pty, simulator", rawPtySim);
    printRow("raw 12-byte pty, echo", rawPty);
    std::printf("\nratio of exchanges per second, raw / tool\n");
    printRatio("TCP, same simulator", rawTcpSim, toolTcp);
    printRatio("TCP, bare echo", rawTcp, toolTcp);
    printRatio("pty, same simulator", rawPtySim, toolPty);
    printRatio("pty, bare echo", rawPty, toolPty);
    return toolTcp.bad || toolPty.bad || rawTcp.bad || rawTcpSim.bad || rawPty.bad || rawPtySim.bad ? 1 : 0;
}
