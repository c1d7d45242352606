// Remote control under load, against the processor simulator over TCP on
// 127.0.0.1 with Real Time on and the real pauses; the remote is a client thread
// that posts nudges to the window's remote-control server on 127.0.0.1, a new
// connection each, as a phone's browser does. Prints:
//
//   nudge to wire  from a nudge's request leaving the remote until the processor
//                  receives its live command, each nudge from rest (median, worst);
//                  target: one live-command wait (60 ms) + 20 ms
//   load           100 nudges a second for 10 s: the window thread's longest stall
//                  (target 50 ms), whether the processor holds the final value, and
//                  the resident memory after 2 s and at the end (it must not grow)
//
// Usage: bench_remote [seconds]   (default 10)

// The simulator first: its store has a member named like a Qt keyword macro.
#include "procsim/Simulator.h"
#include "BenchSupport.h"
#include "BenchWindow.h"

#include "core/remote/RemoteServer.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <time.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace korvane;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr double LiveWaitMs = 60;
constexpr double StallTargetMs = 50;
constexpr int NudgesPerSecond = 100;

// One nudge of TV1's top-left X by dx over a connection of its own to 127.0.0.1;
// false when the server did not answer 200.
bool postNudge(quint16 port, const std::string& token, int dx)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const std::string body = R"({"output":1,"corner":"top-left","dx":)" + std::to_string(dx) + R"(,"dy":0})";
    const std::string request = "POST /api/nudge HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    ok = ok && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    std::string answer;
    char buffer[4096];
    for (ssize_t n; ok && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, std::size_t(n));
    ::close(fd);
    return ok && answer.rfind("HTTP/1.1 200", 0) == 0;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// CPU time the calling thread has used, in ms.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double msBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main(int argc, char** argv)
{
    auto app = bench::makeBenchApplication(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds < 3)
        bench::fail("seconds must be at least 3");

    procsim::Simulator sim;
    // The time each TV1 top-left X frame reaches the processor, and its value.
    std::atomic<long long> frameAtNs{0};
    std::atomic<int> frameValue{-1};
    sim.setReplyOverride([&](const procsim::Frame& request) -> std::optional<procsim::Frame> {
        const std::string text(request.begin(), request.begin() + 10);
        if (text.rfind("S00XAA", 0) == 0) {
            frameValue = std::stoi(text.substr(6, 4));
            frameAtNs = SteadyClock::now().time_since_epoch().count();
        }
        return std::nullopt;
    });
    const std::uint16_t simPort = sim.listenTcp(0, "127.0.0.1");
    bench::BenchWindow window(simPort);
    auto& ui = window.ui();
    window.window().show();
    ui.tcpRadio->setChecked(true);
    ui.addressBox->setText(QStringLiteral("127.0.0.1"));
    if (!window.openSelectedLink())
        bench::fail("the link to the simulator did not open");
    ui.realTimeBox->click();
    RemoteServer& server = window.window().remoteServer();
    if (!server.start(QStringLiteral("127.0.0.1"), 0))
        bench::fail("remote control did not start: " + server.errorString().toStdString());
    const quint16 port = server.port();
    const std::string token =
        QUrlQuery(QUrl(server.pageUrl())).queryItemValue(QStringLiteral("token")).toStdString();
    std::printf("bench_remote: TCP to the simulator on 127.0.0.1, Real Time on, remote on 127.0.0.1:%u; load %s\n",
                unsigned(port), bench::machineLoad().c_str());

    // ---- Nudge to wire, each from rest.
    std::vector<double> latencies;
    for (int i = 1; i <= 30; ++i) {
        bench::BenchWindow::runUntil([&] { return false; }, int(LiveWaitMs) + 40);  // at rest
        frameAtNs = 0;
        const auto sent = SteadyClock::now();
        std::atomic<bool> answered{false}, ok{false};
        std::thread remote([&] {
            ok = postNudge(port, token, 1);
            answered = true;
        });
        const bool arrived = bench::BenchWindow::runUntil([&] { return frameAtNs != 0 && frameValue == i; }, 5000);
        bench::BenchWindow::runUntil([&] { return answered.load(); }, 5000);
        remote.join();
        if (!arrived || !ok)
            bench::fail("nudge " + std::to_string(i) + " did not reach the processor");
        latencies.push_back(msBetween(sent, SteadyClock::time_point(SteadyClock::duration(frameAtNs.load()))));
    }
    const double worstLatency = *std::max_element(latencies.begin(), latencies.end());
    std::printf("  nudge to wire: median %.2f ms, worst %.2f ms (%zu nudges; target %.0f ms)\n",
                bench::median(latencies), worstLatency, latencies.size(), LiveWaitMs + 20);

    // ---- Load: 100 nudges a second.
    const int start = ui.topLeftX1Slider->value();
    const int total = NudgesPerSecond * seconds;
    const int finalValue = start + total;
    if (finalValue > ui.topLeftX1Slider->maximum())
        bench::fail("too many nudges for the slider's range");
    QElapsedTimer stallClock;
    stallClock.start();
    qint64 lastTick = stallClock.nsecsElapsed();
    double longestStall = 0;
    int stallsOver20 = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = stallClock.nsecsElapsed();
        const double gap = (now - lastTick) / 1e6;
        longestStall = std::max(longestStall, gap);
        stallsOver20 += gap > 20 ? 1 : 0;
        lastTick = now;
    });
    tick.start(1);
    // The simulator runs in this process and keeps every frame it receives (for
    // tests); dropping them as the load runs keeps the memory figure the window's.
    QTimer forgetFrames;
    QObject::connect(&forgetFrames, &QTimer::timeout, [&] { sim.clearRecords(); });
    forgetFrames.start(250);

    const double cpuAtStart = threadCpuMs();
    std::atomic<int> done{0}, failed{0};
    std::thread remote([&] {
        const auto begin = SteadyClock::now();
        for (int i = 0; i < total; ++i) {
            std::this_thread::sleep_until(begin + std::chrono::microseconds(1000000 / NudgesPerSecond) * i);
            if (!postNudge(port, token, 1))
                ++failed;
            ++done;
        }
    });
    long memoryAfter2s = -1;
    bench::BenchWindow::runUntil([&] { return false; }, 2000);
    memoryAfter2s = residentKiB();
    bench::BenchWindow::runUntil([&] { return done == total; }, (seconds + 30) * 1000);
    remote.join();
    const bool finalReceived = bench::BenchWindow::runUntil(
        [&] { return frameValue == finalValue && !window.processor().live().isBusy(); }, 5000);
    tick.stop();
    const double cpuPerNudge = (threadCpuMs() - cpuAtStart) / total;
    const long memoryAtEnd = residentKiB();

    std::printf("  load: %d nudges at %d/s (%d refused); window thread's longest stall %.1f ms (target %.0f ms), "
                "%d stalls over 20 ms; the window thread's CPU time %.2f ms a nudge\n",
                total, NudgesPerSecond, failed.load(), longestStall, StallTargetMs, stallsOver20, cpuPerNudge);
    std::printf("  final value: slider %d, processor %d (expected %d): %s\n", ui.topLeftX1Slider->value(),
                sim.corner('A', 'A', 'X'), finalValue, finalReceived ? "received" : "NOT received");
    std::printf("  resident memory: %ld KiB after 2 s, %ld KiB at the end (%+ld KiB)\n", memoryAfter2s, memoryAtEnd,
                memoryAtEnd - memoryAfter2s);
    const bool met = worstLatency <= LiveWaitMs + 20 && longestStall <= StallTargetMs && finalReceived &&
                     failed == 0 && memoryAtEnd - memoryAfter2s < 4096;
    std::printf("bench_remote: %s\n", met ? "targets met" : "TARGETS MISSED");
    return 0;
}
