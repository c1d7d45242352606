// The longest time the window's thread is kept from its event loop while the tool
// waits: a read-back, a write, a large-image download whose board probes pause, a
// connect to a TCP listener that never answers, and a read-back whose first frame
// goes to a serial port that takes nothing for 5 s. A 5 ms precise timer on the
// window's thread notes how late each of its ticks comes; the longest lateness is
// the stall. The pauses are real (system clock); the peer is the simulator on
// 127.0.0.1 or on a pseudo-terminal, or a loopback listener whose queue is full.
//
// Target: at most 50 ms each.

#include "procsim/Simulator.h"
#include "BenchSupport.h"
#include "BenchWindow.h"

#include <QElapsedTimer>
#include <QFile>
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
    const char* name;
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

}  // namespace

int main(int argc, char** argv)
{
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

    std::printf("%-40s %12s %12s\n", "longest stall of the window's thread", "stall ms", "wall ms");
    bool met = true;
    for (const Row& row : rows) {
        std::printf("%-40s %12.1f %12.1f\n", row.name, row.stallMs, row.wallMs);
        met = met && row.stallMs <= TargetMs;
    }
    std::printf("target: at most %.0f ms each: %s\n", TargetMs, met ? "met" : "NOT met");
    return 0;
}
