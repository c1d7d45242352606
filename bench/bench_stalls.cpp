// The longest time the window's thread is kept from its event loop while the tool
// waits: a read-back, a write, a large-image download whose board probes pause, and
// a connect to a TCP listener that never answers. A 5 ms precise timer on the
// window's thread notes how late each of its ticks comes; the longest lateness is
// the stall. The pauses are real (system clock); the peer is the simulator on
// 127.0.0.1, or a loopback listener whose queue is full.
//
// With the accessibility bridge on, as a screen reader's user has it: Read and
// Write pressed, clicked and through AT-SPI's Press action, in a window run in a
// process of its own on a private X display and session bus, with a screen reader
// stand-in that hears every event the window sends and asks about each
// (AccessibilityDesk.h). It also prints how soon the Press action was answered and
// how long after it the sequence began.
//
// Target: at most 50 ms each.

#include "procsim/Simulator.h"
#include "AccessibilityDesk.h"
#include "BenchSupport.h"
#include "BenchWindow.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace korvane;

namespace {

constexpr int TickMs = 5;
constexpr double TargetMs = 50;

using korvane::bench::fail;

// Notes the longest gap between two ticks of a 5 ms timer beyond the 5 ms.
class StallProbe {
public:
    StallProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(TickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longestNs_ = std::max(longestNs_, now - last_ - qint64(TickMs) * 1000000);
            last_ = now;
        });
    }
    void start()
    {
        longestNs_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    double stopMs()
    {
        timer_.stop();
        return double(longestNs_) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longestNs_ = 0;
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

struct Row {
    std::string name;
    double stallMs;
    double wallMs;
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
    return {name, probe.stopMs(), double(wall.nsecsElapsed()) / 1e6};
}

std::vector<std::uint8_t> patternImage(std::size_t size)
{
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>((i * 37 + i / 256 * 11 + 5) & 0xFF);
    return image;
}

// ---- The press of Read and Write with the accessibility bridge on

constexpr const char* ScreenReaderMode = "--screen-reader";
constexpr const char* BridgeWindowMode = "--window-with-bridge";
// Each press is measured this often; the longest stall of the runs is kept.
constexpr int BridgeRuns = 3;

// The window's process tells the benchmark its figures one line each:
// "row<TAB>name<TAB>stall ms<TAB>wall ms" or "note<TAB>text".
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

// The body of the window's process on the desk: the window against the simulator,
// the bridge on, the stand-in listening; Read and Write pressed, each BridgeRuns times
// clicked and through AT-SPI's Press action.
int windowWithBridge(int argc, char** argv)
{
    auto app = bench::makeBenchApplication(argc, argv);
    ScreenReader reader;
    if (const std::string ready = reader.answer(); ready != "ready") {
        tell("note\taccessibility bridge: not measured: the screen reader stand-in did not start: " + ready);
        return 0;
    }
    procsim::Simulator sim;
    bench::BenchWindow window(sim.listenTcp(0, "127.0.0.1"));
    window.window().show();
    if (!bench::BenchWindow::runUntil([] { return QAccessible::isActive(); }, 20000)) {
        tell("note\taccessibility bridge: not measured: the bridge did not come up");
        return 0;
    }
    auto& ui = window.ui();
    ui.tcpRadio->setChecked(true);
    ui.addressBox->setText(QStringLiteral("127.0.0.1"));
    if (!window.openSelectedLink())
        fail("cannot connect to the simulator");
    test::runEventLoopFor(500);
    const SequenceRunner& runner = window.processor().runner();
    const auto sequenceOver = [&] { return !runner.isBusy() && runner.sequence() == SequenceRunner::Sequence::None; };

    struct Press {
        const char* name;
        QPushButton* button;
        bool throughAtSpi;
    };
    const Press presses[] = {
        {"Read clicked, bridge on", ui.readButton, false},
        {"Write clicked, bridge on", ui.writeButton, false},
        {"Read pressed through AT-SPI", ui.readButton, true},
        {"Write pressed through AT-SPI", ui.writeButton, true},
    };
    for (const Press& press : presses) {
        double stallMs = 0;
        std::vector<double> wallMs, beganMs, answeredMs;
        for (int run = 0; run < BridgeRuns; ++run) {
            StallProbe probe;
            QElapsedTimer wall;
            probe.start();
            wall.start();
            if (press.throughAtSpi)
                reader.command(QStringLiteral("press ") + accessiblePath(press.button));
            else
                press.button->click();
            if (!bench::BenchWindow::runUntil([&] { return runner.isBusy(); }, 10000))
                fail(std::string(press.name) + ": the sequence did not begin");
            beganMs.push_back(double(wall.nsecsElapsed()) / 1e6);
            if (!bench::BenchWindow::runUntil(sequenceOver, 60000))
                fail(std::string(press.name) + ": the sequence did not end");
            stallMs = std::max(stallMs, probe.stopMs());
            wallMs.push_back(double(wall.nsecsElapsed()) / 1e6);
            if (press.throughAtSpi) {
                const std::string answer = reader.answer();
                if (answer.rfind("answered ", 0) != 0)
                    fail(std::string(press.name) + ": " + answer);
                answeredMs.push_back(std::atof(answer.c_str() + 9));
            }
            test::runEventLoopFor(300);
        }
        char line[256];
        std::snprintf(line, sizeof line, "row\t%s\t%.1f\t%.1f", press.name, stallMs, bench::median(wallMs));
        tell(line);
        if (press.throughAtSpi) {
            std::snprintf(line, sizeof line,
                          "note\t%s: the Press action answered in %.1f ms, the sequence began %.0f ms after it "
                          "(medians of %d)",
                          press.name, bench::median(answeredMs), bench::median(beganMs), BridgeRuns);
            tell(line);
        }
    }
    reader.command(QStringLiteral("count"));
    tell("note\tthe screen reader stand-in " + reader.answer());
    return 0;
}

// Runs the window with the bridge on in a process of its own on a private desk (the
// bridge does not come up on the offscreen platform this process has) and adds its
// rows and notes; a desk that cannot be had is a note, not a failure.
void measureWithAccessibilityBridge(std::vector<Row>& rows, std::vector<std::string>& notes)
{
    bench::AccessibilityDesk desk;
    if (!desk.failure().isEmpty()) {
        notes.push_back("accessibility bridge: not measured: " + desk.failure().toStdString());
        return;
    }
    QProcessEnvironment environment = desk.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    QProcess window;
    window.setProcessEnvironment(environment);
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(BridgeWindowMode)});
    if (!window.waitForFinished(600000)) {
        window.kill();
        window.waitForFinished(5000);
        fail("the window with the accessibility bridge did not end");
    }
    if (window.exitStatus() != QProcess::NormalExit || window.exitCode() != 0)
        fail("the window with the accessibility bridge failed");
    for (const QByteArray& line : window.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 4 && fields[0] == "row")
            rows.push_back({fields[1].toStdString(), fields[2].toDouble(), fields[3].toDouble()});
        else if (fields.size() == 2 && fields[0] == "note")
            notes.push_back(fields[1].toStdString());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], ScreenReaderMode) == 0)
        return bench::runScreenReaderStandIn(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], BridgeWindowMode) == 0)
        return windowWithBridge(argc, argv);
    auto app = bench::makeBenchApplication(argc, argv);
    procsim::Simulator sim;
    sim.setProbeZeros(3);  // three probes answered "no board", each followed by a 300 ms pause
    const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");

    QTemporaryDir dir;
    const QString imagePath = dir.filePath(QStringLiteral("main.bin"));
    {
        const auto image = patternImage(393216);
        QFile file(imagePath);
        if (!file.open(QIODevice::WriteOnly))
            fail("cannot write the image file");
        file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
    }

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

    std::vector<std::string> notes;
    measureWithAccessibilityBridge(rows, notes);

    std::printf("%-40s %12s %12s\n", "longest stall of the window's thread", "stall ms", "wall ms");
    bool met = true;
    for (const Row& row : rows) {
        std::printf("%-40s %12.1f %12.1f\n", row.name.c_str(), row.stallMs, row.wallMs);
        met = met && row.stallMs <= TargetMs;
    }
    std::printf("target: at most %.0f ms each: %s\n", TargetMs, met ? "met" : "NOT met");
    for (const std::string& note : notes)
        std::printf("%s\n", note.c_str());
    return 0;
}
