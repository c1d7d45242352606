// The longest time the window's thread is kept from its event loop while the tool
// waits: a read-back, a write, a large-image download whose board probes pause, a
// connect to a TCP listener that never answers, and a read-back whose first frame
// goes to a serial port that takes nothing for 5 s. A 5 ms precise timer on the
// window's thread notes how late each of its ticks comes; the longest lateness is
// the stall. Beside it: the thread's time on a processor over that gap, and its time
// queued for one, which tells a stall of the tool's own from one that the machine's
// load caused. The pauses are real (system clock); the peer is the simulator on
// 127.0.0.1 or on a pseudo-terminal, or a loopback listener whose queue is full.
//
// Then Read and Write pressed in a window run in a process of its own on a private
// X display and session bus (AccessibilityDesk.h): clicked with the accessibility
// bridge off; then with it on, as a screen reader's user has it, with a screen
// reader stand-in that hears every event the window sends and asks about each,
// clicked and through AT-SPI's Press action. It also prints how soon the Press action
// was answered and how long after it the sequence began.
//
// Target: at most 50 ms each.

#include "procsim/Simulator.h"
#include "AccessibilityDesk.h"
#include "BenchSupport.h"
#include "BenchWindow.h"
#include "support/core/FirmwareImages.h"
#include "support/core/TestFiles.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <QComboBox>
#include <QRadioButton>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ctime>
#include <string>
#include <vector>

using namespace korvane;

namespace {

constexpr int TickMs = 5;
constexpr double TargetMs = 50;

using korvane::bench::fail;

// Notes the longest gap between two ticks of a 5 ms timer beyond the 5 ms, and over
// that gap the window's thread's time on a processor and its time queued for one
// (Linux's scheduler statistics; -1 where there are none). A stall that is mostly
// queued time is the machine's load keeping the thread off the processors, not the
// thread working or blocking.
class StallProbe {
public:
    StallProbe() : schedstat_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC))
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(TickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const Times times = threadTimes();
            const qint64 late = now - last_ - qint64(TickMs) * 1000000;
            if (late > longestNs_) {
                longestNs_ = late;
                longest_ = {times.cpuNs - lastTimes_.cpuNs, times.queuedNs - lastTimes_.queuedNs};
            }
            last_ = now;
            lastTimes_ = times;
        });
    }
    ~StallProbe()
    {
        if (schedstat_ >= 0)
            ::close(schedstat_);
    }
    void start()
    {
        longestNs_ = 0;
        longest_ = {};
        clock_.start();
        last_ = 0;
        lastTimes_ = threadTimes();
        timer_.start();
    }
    double stopMs()
    {
        timer_.stop();
        return double(longestNs_) / 1e6;
    }
    // The thread's time on a processor, and queued for one, over the gap stopMs()
    // told of.
    double longestCpuMs() const { return double(longest_.cpuNs) / 1e6; }
    double longestQueuedMs() const { return schedstat_ >= 0 ? double(longest_.queuedNs) / 1e6 : -1; }

private:
    struct Times {
        qint64 cpuNs = 0;
        qint64 queuedNs = 0;
    };

    Times threadTimes() const
    {
        Times times;
        timespec cpu{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        times.cpuNs = qint64(cpu.tv_sec) * 1000000000 + cpu.tv_nsec;
        // "<time on a processor> <time queued> <time slices>", in nanoseconds.
        char text[96] = {};
        if (schedstat_ >= 0 && ::pread(schedstat_, text, sizeof text - 1, 0) > 0) {
            long long onProcessor = 0, queued = 0;
            if (std::sscanf(text, "%lld %lld", &onProcessor, &queued) == 2)
                times.queuedNs = queued;
        }
        return times;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    const int schedstat_;
    qint64 last_ = 0;
    Times lastTimes_;
    qint64 longestNs_ = 0;
    Times longest_;
};

// A loopback listener that accepts nothing and whose queue is full: a connect to it
// is never answered.
class DeafListener {
public:
    DeafListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 0) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            fail("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        // Connections that fill the queue; the one after them gets no answer.
        for (int i = 0; i < 2; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(filler);
        }
        ::usleep(100000);
    }
    ~DeafListener()
    {
        for (int filler : fillers_)
            ::close(filler);
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};

// A descriptor of a pseudo-terminal's line, taken before the tool opens it, through
// which its output is held (as flow control held by a device would): while held,
// the line takes nothing.
class HeldLine {
public:
    explicit HeldLine(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        if (fd_ < 0)
            fail("cannot open " + path);
    }
    ~HeldLine() { ::close(fd_); }
    void hold(bool on)
    {
        if (::tcflow(fd_, on ? TCOOFF : TCOON) != 0)
            fail("cannot hold the line's output");
    }

private:
    int fd_;
};

struct Row {
    std::string name;
    double stallMs;
    double wallMs;
    // Over the longest stall: the window's thread's time on a processor and queued
    // for one (-1: not known).
    double stallCpuMs;
    double stallQueuedMs;
};

Row measure(const char* name, const std::function<void()>& start, const std::function<bool()>& done,
            int timeoutMs = 120000)
{
    StallProbe probe;
    QElapsedTimer wall;
    probe.start();
    wall.start();
    start();
    if (!bench::BenchWindow::runUntil(done, timeoutMs))
        fail(std::string(name) + " did not end");
    const double stallMs = probe.stopMs();
    return {name, stallMs, double(wall.nsecsElapsed()) / 1e6, probe.longestCpuMs(), probe.longestQueuedMs()};
}

// ---- The press of Read and Write on an X display, the accessibility bridge off and on

constexpr const char* ScreenReaderMode = "--screen-reader";
// The window's process on the desk, without and with the bridge.
constexpr const char* DeskWindowMode = "--window-on-x";
constexpr const char* BridgeWindowMode = "--window-with-bridge";
// Each press is measured this often; the longest stall of the runs is kept.
constexpr int DeskRuns = 3;

// The window's process tells the benchmark its figures one line each:
// "row<TAB>name<TAB>stall ms<TAB>wall ms<TAB>cpu ms<TAB>queued ms" or "note<TAB>text".
void tell(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The screen reader stand-in (AccessibilityDesk.h), run by the window's process.
class ScreenReader {
public:
    ScreenReader()
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ScreenReaderMode)});
    }
    ~ScreenReader()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    void command(const QString& line) { process_.write((line + QLatin1Char('\n')).toUtf8()); }
    // Its next line, empty after the time-out. The event loop runs meanwhile: the
    // window answers the stand-in's questions.
    std::string answer(int timeoutMs = 30000)
    {
        if (!bench::BenchWindow::runUntil(
                [&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; }, timeoutMs))
            return {};
        return QString::fromUtf8(process_.readLine()).trimmed().toStdString();
    }

private:
    QProcess process_;
};

// The object path under which the window's bridge shows widget on the AT-SPI bus.
QString accessiblePath(QWidget* widget)
{
    return QStringLiteral("/org/a11y/atspi/accessible/") +
           QString::number(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget)));
}

// The body of the window's process on the desk: the window against the simulator on
// the desk's X display; Read and Write clicked, each DeskRuns times. With the bridge,
// the stand-in listens and both are also pressed through AT-SPI's Press action.
int windowOnDesk(int argc, char** argv, bool bridge)
{
    auto app = bench::makeBenchApplication(argc, argv);
    std::optional<ScreenReader> reader;
    if (bridge) {
        reader.emplace();
        if (const std::string ready = reader->answer(); ready != "ready") {
            tell("note\taccessibility bridge: not measured: the screen reader stand-in did not start: " + ready);
            return 0;
        }
    }
    procsim::Simulator sim;
    bench::BenchWindow window(sim.listenTcp(0, "127.0.0.1"));
    window.window().show();
    if (bridge && !bench::BenchWindow::runUntil([] { return QAccessible::isActive(); }, 20000)) {
        tell("note\taccessibility bridge: not measured: the bridge did not come up");
        return 0;
    }
    auto& ui = window.ui();
    ui.tcpRadio->setChecked(true);
    ui.addressBox->setText(QStringLiteral("127.0.0.1"));
    if (!window.openSelectedLink())
        fail("cannot connect to the simulator");
    test::runEventLoopFor(500);
    if (!bridge && QAccessible::isActive())
        fail("the accessibility bridge came up where it should stay off");
    const SequenceRunner& runner = window.processor().runner();
    const auto sequenceOver = [&] { return !runner.isBusy() && runner.sequence() == SequenceRunner::Sequence::None; };

    struct Press {
        const char* name;
        QPushButton* button;
        bool throughAtSpi;
    };
    std::vector<Press> presses{{bridge ? "Read clicked, X, bridge on" : "Read clicked, X, bridge off", ui.readButton, false},
                               {bridge ? "Write clicked, X, bridge on" : "Write clicked, X, bridge off", ui.writeButton, false}};
    if (bridge) {
        presses.push_back({"Read pressed through AT-SPI", ui.readButton, true});
        presses.push_back({"Write pressed through AT-SPI", ui.writeButton, true});
    }
    for (const Press& press : presses) {
        double stallMs = 0;
        double stallCpuMs = 0;
        double stallQueuedMs = 0;
        std::vector<double> wallMs, beganMs, answeredMs;
        for (int run = 0; run < DeskRuns; ++run) {
            StallProbe probe;
            QElapsedTimer wall;
            probe.start();
            wall.start();
            if (press.throughAtSpi)
                reader->command(QStringLiteral("press ") + accessiblePath(press.button));
            else
                press.button->click();
            if (!bench::BenchWindow::runUntil([&] { return runner.isBusy(); }, 10000))
                fail(std::string(press.name) + ": the sequence did not begin");
            beganMs.push_back(double(wall.nsecsElapsed()) / 1e6);
            if (!bench::BenchWindow::runUntil(sequenceOver, 60000))
                fail(std::string(press.name) + ": the sequence did not end");
            if (const double runStallMs = probe.stopMs(); runStallMs >= stallMs) {
                stallMs = runStallMs;
                stallCpuMs = probe.longestCpuMs();
                stallQueuedMs = probe.longestQueuedMs();
            }
            wallMs.push_back(double(wall.nsecsElapsed()) / 1e6);
            if (press.throughAtSpi) {
                const std::string answer = reader->answer();
                if (answer.rfind("answered ", 0) != 0)
                    fail(std::string(press.name) + ": " + answer);
                answeredMs.push_back(std::atof(answer.c_str() + 9));
            }
            test::runEventLoopFor(300);
        }
        char line[256];
        std::snprintf(line, sizeof line, "row\t%s\t%.1f\t%.1f\t%.1f\t%.1f", press.name, stallMs,
                      bench::median(wallMs), stallCpuMs, stallQueuedMs);
        tell(line);
        if (press.throughAtSpi) {
            std::snprintf(line, sizeof line,
                          "note\t%s: the Press action answered in %.1f ms, the sequence began %.0f ms after it "
                          "(medians of %d)",
                          press.name, bench::median(answeredMs), bench::median(beganMs), DeskRuns);
            tell(line);
        }
    }
    if (reader) {
        reader->command(QStringLiteral("count"));
        tell("note\tthe screen reader stand-in " + reader->answer());
    }
    return 0;
}

// Runs the window in a process of its own in environment, as mode says, and adds the
// rows and notes it tells.
void runDeskWindow(const QProcessEnvironment& environment, const char* mode, std::vector<Row>& rows,
                   std::vector<std::string>& notes)
{
    QProcess window;
    window.setProcessEnvironment(environment);
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
    if (!window.waitForFinished(600000)) {
        window.kill();
        window.waitForFinished(5000);
        fail(std::string("the window on the X display (") + mode + ") did not end");
    }
    if (window.exitStatus() != QProcess::NormalExit || window.exitCode() != 0)
        fail(std::string("the window on the X display (") + mode + ") failed");
    for (const QByteArray& line : window.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 6 && fields[0] == "row")
            rows.push_back({fields[1].toStdString(), fields[2].toDouble(), fields[3].toDouble(), fields[4].toDouble(),
                            fields[5].toDouble()});
        else if (fields.size() == 2 && fields[0] == "note")
            notes.push_back(fields[1].toStdString());
    }
}

// Runs the window on a private desk's X display (the bridge does not come up on the
// offscreen platform this process has), first without the bridge, then with it, and
// adds their rows and notes; a desk that cannot be had is a note, not a failure.
void measureOnDesk(std::vector<Row>& rows, std::vector<std::string>& notes)
{
    bench::AccessibilityDesk desk;
    if (!desk.failure().isEmpty()) {
        notes.push_back("X display and accessibility bridge: not measured: " + desk.failure().toStdString());
        return;
    }
    QProcessEnvironment environment = desk.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    runDeskWindow(environment, DeskWindowMode, rows, notes);
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    runDeskWindow(environment, BridgeWindowMode, rows, notes);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], ScreenReaderMode) == 0)
        return bench::runScreenReaderStandIn(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], DeskWindowMode) == 0)
        return windowOnDesk(argc, argv, false);
    if (argc > 1 && std::strcmp(argv[1], BridgeWindowMode) == 0)
        return windowOnDesk(argc, argv, true);
    auto app = bench::makeBenchApplication(argc, argv);
    procsim::Simulator sim;
    sim.setProbeZeros(3);  // three probes answered "no board", each followed by a 300 ms pause
    const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");

    QTemporaryDir dir;
    const QString imagePath =
        test::writeTestFile(dir.filePath(QStringLiteral("main.bin")), test::patternImage(test::LargeImageSize));

    std::vector<Row> rows;
    {
        bench::BenchWindow window(port);
        window.window().show();
        auto& ui = window.ui();
        ui.tcpRadio->setChecked(true);
        ui.addressBox->setText(QStringLiteral("127.0.0.1"));
        if (!window.openSelectedLink())
            fail("cannot connect to the simulator");
        const SequenceRunner& runner = window.processor().runner();
        const auto sequenceOver = [&] { return !runner.isBusy() && runner.sequence() == SequenceRunner::Sequence::None; };

        rows.push_back(measure("read-back (22 frames)", [&] { ui.readButton->click(); }, sequenceOver));
        rows.push_back(measure("write (24 frames)", [&] { ui.writeButton->click(); }, sequenceOver));
        window.dialogs.fileAnswer = imagePath;
        ui.chooseFirmwareButton->click();
        rows.push_back(measure(
            "393216-byte download, 3 probe pauses", [&] { ui.startButton->click(); },
            [&] { return !window.processor().download().isRunning(); }));
        if (!window.dialogs.last.startsWith(QStringLiteral("Process Done!!")))
            fail("the download failed: " + window.dialogs.last.toStdString());
    }
    {
        DeafListener deaf;
        bench::BenchWindow window(deaf.port());
        window.window().show();
        // Let the window's first paint pass before measuring: it is no wait of the
        // connect (the first block's link opening lets it pass there).
        QElapsedTimer settle;
        settle.start();
        bench::BenchWindow::runUntil([&] { return settle.elapsed() > 200; });
        auto& ui = window.ui();
        ui.tcpRadio->setChecked(true);
        ui.addressBox->setText(QStringLiteral("127.0.0.1"));
        rows.push_back(measure(
            "connect never answered", [&] { ui.connectButton->click(); }, [&] { return window.dialogs.shown > 0; },
            10000));
        if (window.dialogs.last != QStringLiteral("Can' not link to 127.0.0.1"))
            fail("the connect ended otherwise: " + window.dialogs.last.toStdString());
    }

    {
        procsim::Simulator serialSim;
        const std::string path = serialSim.openPty();
        HeldLine line(path);
        bench::BenchWindow window(port);
        window.window().show();
        auto& ui = window.ui();
        ui.serialRadio->setChecked(true);
        ui.serialPortBox->setEditText(QString::fromStdString(path));
        if (!window.openSelectedLink())
            fail("cannot open the serial link to the simulator");
        const SequenceRunner& runner = window.processor().runner();
        bool released = false;
        line.hold(true);
        rows.push_back(measure(
            "serial port taking nothing for 5 s",
            [&] {
                QTimer::singleShot(5000, Qt::PreciseTimer, &window.window(), [&] {
                    line.hold(false);
                    released = true;
                });
                ui.readButton->click();
            },
            [&] { return released && !runner.isBusy(); }, 15000));
        if (!window.dialogs.last.startsWith(QStringLiteral("WriteFile function failed")))
            fail("the frame the port took nothing of ended otherwise: " + window.dialogs.last.toStdString());
    }

    std::vector<std::string> notes;
    measureOnDesk(rows, notes);

    std::printf("%-40s %10s %10s %10s %10s\n", "longest stall of the window's thread", "stall ms", "wall ms",
                "cpu ms", "queued ms");
    bool met = true;
    for (const Row& row : rows) {
        std::printf("%-40s %10.1f %10.1f %10.1f %10.1f\n", row.name.c_str(), row.stallMs, row.wallMs, row.stallCpuMs,
                    row.stallQueuedMs);
        met = met && row.stallMs <= TargetMs;
    }
    std::printf("target: at most %.0f ms each: %s\n", TargetMs, met ? "met" : "NOT met");
    for (const std::string& note : notes)
        std::printf("%s\n", note.c_str());
    std::printf("machine load (1, 5, 15 min; run queue) after: %s\n", bench::machineLoad().c_str());
    return 0;
}
