// Times a full read-back (22 frames) and a full write (24 frames) of the real window
// against the processor simulator over TCP loopback, with the real pauses, and sets
// each beside its protocol floor measured in the same run:
//
//   floor = frames x (30 ms pacing + 1 ms reader pause + raw loopback round trip) + 500 ms
//
// where every sleep is measured as this machine really sleeps it and the round trip
// is a raw 512-byte ping-pong between two loopback sockets. The ratio wall / floor is
// what the tool adds on top of the protocol itself; the target is at most 1.02.
// Beside it stands the ratio to the sequence's own floor, which is one pacing lower
// (the first frame goes out unpaced) and so leaves no room for that slack.
//
// Usage: bench_sequences [rounds] [--trace] [--hidden]
//   rounds    how many write + read-back pairs (default 3)
//   --trace   also print where the main thread's time goes in each sequence
//   --hidden  leave the window unshown (no repaints; the end is then polled)

// The simulator first: its store has a member named like a Qt keyword macro.
#include "procsim/Simulator.h"
#include "BenchSupport.h"
#include "BenchWindow.h"

#include <QEvent>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace korvane;
using SteadyClock = std::chrono::steady_clock;

namespace {

double msSince(SteadyClock::time_point start, SteadyClock::time_point end = SteadyClock::now())
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

using korvane::bench::median;

// Mean of what sleep_for(ms) really takes here.
double measuredSleep(std::chrono::milliseconds ms, int samples)
{
    double total = 0;
    for (int i = 0; i < samples; ++i) {
        const auto start = SteadyClock::now();
        std::this_thread::sleep_for(ms);
        total += msSince(start);
    }
    return total / samples;
}

// ---- Raw loopback round trip of 512-byte messages ----

bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n, size -= std::size_t(n);
    }
    return true;
}

bool receiveAll(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0)
            return false;
        data += n, size -= std::size_t(n);
    }
    return true;
}

void noDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Mean round trip of a 512-byte message echoed over a 127.0.0.1 connection, both
// ends without send delay, as the tool and the simulator use theirs.
double loopbackRoundTrip(int samples)
{
    constexpr std::size_t Size = 512;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");

    std::thread echo([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        noDelay(fd);
        char buffer[Size];
        while (receiveAll(fd, buffer, Size) && sendAll(fd, buffer, Size)) {
        }
        ::close(fd);
    });

    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to 127.0.0.1");
    noDelay(client);
    char message[Size];
    std::fill(std::begin(message), std::end(message), char(0xFF));
    double total = 0;
    for (int i = -20; i < samples; ++i) {  // the first 20 warm up
        const auto start = SteadyClock::now();
        if (!sendAll(client, message, Size) || !receiveAll(client, message, Size))
            throw std::runtime_error("loopback ping-pong failed");
        if (i >= 0)
            total += msSince(start);
    }
    ::close(client);
    echo.join();
    ::close(listener);
    return total / samples;
}

// ---- The sequences ----

// Notes the moment the waiting panel is hidden (the end of a sequence) and ends the
// event loop there, so the loop runs as the program's own loop does, idle between events.
class EndWatcher : public QObject {
public:
    EndWatcher(QWidget& panel, QEventLoop& loop) : panel_(panel), loop_(loop) { panel.installEventFilter(this); }
    ~EndWatcher() override { panel_.removeEventFilter(this); }
    SteadyClock::time_point end{};
    bool seen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &panel_ && event->type() == QEvent::Hide && !seen) {
            end = SteadyClock::now();
            seen = true;
            QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget& panel_;
    QEventLoop& loop_;
};

// With --trace: where the time of a sequence goes on the main thread. Each reply's
// arrival at the window's link is noted (its handling, which sends the next frame,
// follows at once), and each repaint of the window is timed by running it from this
// filter; the gap between two replies is the pacing, the reception and the round
// trip.
class Tracer : public QObject {
public:
    Tracer(QWidget& window, DeviceLink& link) : window_(window)
    {
        window.installEventFilter(this);
        connect(&link, &DeviceLink::received, this, [this] { replies.push_back(SteadyClock::now()); });
    }
    ~Tracer() override { window_.removeEventFilter(this); }

    void reset() { replies.clear(), paintMs = 0, paints = 0; }
    // pacing: the measured 30 ms sleep.
    void print(const char* name, double pacing) const
    {
        if (replies.size() < 2)
            return;
        double gaps = 0;
        for (std::size_t i = 0; i + 1 < replies.size(); ++i)
            gaps += msSince(replies[i], replies[i + 1]);
        const auto n = double(replies.size() - 1);
        std::printf("  trace %-9s %2zu replies: %.3f ms from one to the next beyond the pacing; %d repaints, "
                    "%.3f ms each\n",
                    name, replies.size(), gaps / n - pacing, paints, paints ? paintMs / paints : 0.0);
    }

    std::vector<SteadyClock::time_point> replies;
    double paintMs = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &window_ || inside_ || event->type() != QEvent::UpdateRequest)
            return false;
        inside_ = true;
        const auto start = SteadyClock::now();
        QCoreApplication::sendEvent(&window_, event);
        paintMs += msSince(start), ++paints;
        inside_ = false;
        return true;
    }

private:
    QWidget& window_;
    bool inside_ = false;
};

// Presses the button and returns the time to the end of the sequence it starts.
double timeSequence(bench::BenchWindow& window, QPushButton& button)
{
    QEventLoop loop;
    EndWatcher watcher(*window.ui().waitPanel, loop);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // A hidden window gets no hide events: then the end is polled every millisecond.
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!window.processor().runner().isBusy() && !watcher.seen) {
            watcher.end = SteadyClock::now(), watcher.seen = true;
            loop.quit();
        }
    });
    if (!window.window().isVisible())
        poll.start(1);
    const auto start = SteadyClock::now();
    button.click();
    loop.exec();
    if (!watcher.seen || window.processor().runner().isBusy() || window.dialogs.shown != 0)
        throw std::runtime_error("the sequence did not run to its end");
    return msSince(start, watcher.end);
}

struct Floor {
    double pacing, readerPause, roundTrip, endWait;
    double perFrame() const { return pacing + readerPause + roundTrip; }
    double of(int frames) const { return frames * perFrame() + endWait; }
    // The sequence's own floor: its first frame goes out unpaced and the reader is
    // already waiting for its reply; every later reply arrives within the pacing of
    // the frame it answers, so only the reader's pause follows.
    double strictOf(int frames) const { return roundTrip + (frames - 1) * (pacing + readerPause) + endWait; }
};

Floor measureFloor()
{
    Floor floor{};
    floor.pacing = measuredSleep(std::chrono::milliseconds(30), 24);
    floor.readerPause = measuredSleep(std::chrono::milliseconds(1), 300);
    floor.roundTrip = loopbackRoundTrip(300);
    floor.endWait = measuredSleep(std::chrono::milliseconds(500), 1);
    return floor;
}

void setSliders(bench::BenchWindow& window, int offset)
{
    // Values inside every range that differ between rounds, so every read-back
    // reply moves its slider and every write carries new digits.
    auto& ui = window.ui();
    for (auto* slider : {ui.topLeftX1Slider, ui.topLeftY1Slider, ui.topLeftX2Slider, ui.topLeftY2Slider,
                         ui.topLeftX3Slider, ui.topLeftY3Slider, ui.topLeftX4Slider, ui.topLeftY4Slider,
                         ui.topRightY1Slider, ui.topRightY2Slider, ui.topRightY3Slider, ui.topRightY4Slider})
        slider->setValue(100 + offset);
    for (auto* slider : {ui.topRightX1Slider, ui.topRightX2Slider, ui.topRightX3Slider, ui.topRightX4Slider})
        slider->setValue(1800 - offset);
    ui.warpRatioHSlider->setValue(110 + offset);
    ui.warpRatioVSlider->setValue(90 - offset);
    ui.warpPositionHSlider->setValue(40 + offset);
    ui.warpPositionVSlider->setValue(60 - offset);
    ui.loopRangeSlider->setValue(offset % 11);
    ui.loopTimeSlider->setValue(200 + offset);
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    bool trace = false, hidden = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--trace")
            trace = true;
        else if (arg == "--hidden")
            hidden = true;
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    auto app = bench::makeBenchApplication(argc, argv);
    try {
        procsim::Simulator sim;
        const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");

        bench::BenchWindow window(port);
        if (!hidden)
            window.window().show();  // painted like the program's window, on the offscreen platform
        auto& ui = window.ui();
        ui.tcpRadio->setChecked(true);
        ui.addressBox->setText(QStringLiteral("127.0.0.1"));
        if (!window.openSelectedLink())
            throw std::runtime_error("cannot connect to the simulator");

        constexpr int ReadFrames = 22, WriteFrames = 24;
        std::vector<double> readRatios, writeRatios;
        const double pacing = trace ? measuredSleep(std::chrono::milliseconds(30), 24) : 0;
        std::vector<double> readStrict, writeStrict;
        std::printf("%-6s %-9s %6s %9s %9s %7s   %s\n", "round", "sequence", "frames", "wall ms", "floor ms", "ratio",
                    "(own floor ms, ratio)");
        for (int round = 1; round <= rounds; ++round) {
            std::optional<Tracer> tracer;
            if (trace)
                tracer.emplace(window.window(), window.processor().link());
            setSliders(window, round);
            const double write = timeSequence(window, *ui.writeButton);
            if (tracer)
                tracer->print("write", pacing), tracer->reset();
            setSliders(window, round + 5);
            const double read = timeSequence(window, *ui.readButton);
            if (tracer)
                tracer->print("read-back", pacing);
            if (ui.topLeftX1Slider->value() != 100 + round || ui.loopTimeSlider->value() != 200 + round)
                throw std::runtime_error("the read-back did not bring back what was written");
            const Floor floor = measureFloor();

            auto row = [&](const char* name, int frames, double wall, std::vector<double>& ratios,
                           std::vector<double>& strict) {
                ratios.push_back(wall / floor.of(frames));
                strict.push_back(wall / floor.strictOf(frames));
                std::printf("%-6d %-9s %6d %9.1f %9.1f %7.4f   (%.1f, %.4f)\n", round, name, frames, wall,
                            floor.of(frames), ratios.back(), floor.strictOf(frames), strict.back());
            };
            row("write", WriteFrames, write, writeRatios, writeStrict);
            row("read-back", ReadFrames, read, readRatios, readStrict);
            std::printf("       measured: pacing %.3f ms, reader pause %.3f ms, round trip %.3f ms, end wait %.2f ms\n",
                        floor.pacing, floor.readerPause, floor.roundTrip, floor.endWait);
        }
        std::printf("median ratio: write %.4f, read-back %.4f (target at most 1.02)\n", median(writeRatios),
                    median(readRatios));
        std::printf("median ratio to the sequences' own floor (one pacing less): write %.4f, read-back %.4f\n",
                    median(writeStrict), median(readStrict));
        ui.connectButton->click();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sequences: %s\n", e.what());
        return 1;
    }
}
