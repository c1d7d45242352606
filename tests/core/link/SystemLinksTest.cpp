// The links on the platform's transports against the simulator: TCP on 127.0.0.1
// and the serial link on a pseudo-terminal. Only loopback is ever connected to.

#include "core/link/Envelope.h"
#include "core/link/LinkFactory.h"
#include "core/link/SerialLink.h"
#include "core/link/TcpLink.h"
#include "core/link/UsbLink.h"
#include "procsim/Simulator.h"
#include "support/core/LinkEvents.h"
#include "support/core/LoopbackOnlyTransports.h"
#include "support/core/ManualClock.h"
#include "support/core/SimulatorLinks.h"

#include <QFile>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace korvane::test {
namespace {

const QString Loopback = QStringLiteral("127.0.0.1");

// A loopback socket bound to a free port; listening when asked.
class LoopbackPort {
public:
    explicit LoopbackPort(bool listening, int receiveBuffer = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (listening) {
            EXPECT_EQ(::listen(fd_, 1), 0);
        }
    }
    ~LoopbackPort()
    {
        if (connection_ >= 0)
            ::close(connection_);
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    bool accept()
    {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, 5000) <= 0)
            return false;
        connection_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        return connection_ >= 0;
    }
    // Ends the connection abortively: the peer gets a reset instead of an orderly
    // close, as when a processor restarts or closes with bytes still unread.
    void reset()
    {
        const linger abort{1, 0};
        ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(connection_);
        connection_ = -1;
    }
    // What the connection holds now, without waiting.
    std::string readAvailable()
    {
        std::string bytes;
        char buffer[65536];
        ssize_t got;
        while ((got = ::recv(connection_, buffer, sizeof buffer, 0)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(got));
        return bytes;
    }

private:
    int fd_ = -1;
    int connection_ = -1;
    std::uint16_t port_ = 0;
};

class SystemLinks : public ::testing::Test {
protected:
    std::unique_ptr<DeviceLink> openLink(const LinkAddress& address, LinkEvents*& seen)
    {
        auto link = factory.createLink(address);
        watchers.push_back(std::make_unique<LinkEvents>(*link));
        seen = watchers.back().get();
        link->open();
        EXPECT_TRUE(processEventsUntil([&] { return !seen->events.empty(); }));
        return link;
    }

    HidDiscovery& discovery() { return factory.usbDiscovery(); }
    std::size_t processors() { return discovery().processorNodes().size(); }

    ManualClock clock;  // the links' waits are stepped by the tests; I/O is real
    LoopbackOnlyTransports transports;
    SystemLinkFactory factory{transports, clock};
    std::vector<std::unique_ptr<LinkEvents>> watchers;
};

std::size_t threadsOfThisProcess()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// ---- Each link against the simulator ----

class EachSystemLink : public SystemLinks, public ::testing::WithParamInterface<SimLink> {
protected:
    void SetUp() override
    {
        if (GetParam() == SimLink::Usb)
            SKIP_WITHOUT_UHID();
    }
};

// A link opens (the serial link once its port has settled), carries frames to the
// processor and its replies back on the thread that owns the link, and closes once
// when the processor goes: a TCP peer closes, a device goes away. TCP is read on the
// owner's thread and serial through its port's notifications: neither starts a
// thread. USB has a reader thread, and the plug notifications that come after its
// claim (the device's own arrival among them) leave it open.
TEST_P(EachSystemLink, CarriesAQueryAndItsRepliesAndClosesOnceWhenTheProcessorGoes)
{
    const SimLink over = GetParam();
    const std::size_t processorsBefore = over == SimLink::Usb ? processors() : 0;
    procsim::Simulator sim;
    sim.setResolution(0);
    const LinkAddress address = serveSimulator(sim, over, transports.hidController());
    const std::size_t threads = threadsOfThisProcess();
    auto link = factory.createLink(address);
    LinkEvents seen(*link);
    link->open();
    if (over == SimLink::Pty) {
        EXPECT_EQ(clock.starts, std::vector<int>{SerialLink::SettleMs});
        clock.advance(SerialLink::SettleMs);
    }
    ASSERT_TRUE(processEventsUntil([&] { return !seen.events.empty(); }, 10000));
    ASSERT_EQ(seen.events, std::vector<std::string>{"opened"});

    EXPECT_TRUE(link->sendFrame(makeFrame("S00OPMR000")).ok);
    ASSERT_TRUE(processEventsUntil([&] { return seen.replies.size() == 1; }, 10000));
    EXPECT_TRUE(link->sendFrame(makeFrame("S00MDNR001")).ok);
    ASSERT_TRUE(processEventsUntil([&] { return seen.replies.size() == 2; }, 10000));
    EXPECT_EQ(seen.replies, (std::vector<std::string>{"S00OPM+000", "S00MDN+403"}));
    EXPECT_EQ(sim.frameTexts(), (std::vector<std::string>{"S00OPMR000", "S00MDNR001"}));
    // Bare 12 bytes on the serial link, command envelopes on the others.
    const bool envelopes = over != SimLink::Pty;
    EXPECT_EQ(sim.frames()[1].envelope.has_value(), envelopes);
    EXPECT_EQ(seen.receptions[1].hasEnvelope, envelopes);
    if (envelopes) {
        EXPECT_EQ(envelopeCode(seen.receptions[1].envelope), CommandEnvelopeCode);
    }
    EXPECT_FALSE(seen.onForeignThread);
    if (over == SimLink::Usb) {
        runEventLoopFor(500);
        EXPECT_TRUE(link->isOpen());
    } else {
        EXPECT_EQ(threadsOfThisProcess(), threads) << "a thread was started for the link";
    }

    sim.stop();
    const std::string gone = over == SimLink::Tcp ? "peer closed" : "gone";
    ASSERT_TRUE(processEventsUntil([&] { return seen.events.size() == 2; }, 10000));
    runEventLoopFor(over == SimLink::Usb ? 500 : 50);
    EXPECT_EQ(seen.events, (std::vector<std::string>{"opened", gone}));
    EXPECT_EQ(link->state(), DeviceLink::State::Closed);
    link->close();
    EXPECT_EQ(seen.events, (std::vector<std::string>{"opened", gone}));
    if (over == SimLink::Pty) {
        EXPECT_FALSE(link->sendFrame(makeFrame("S00OPMR000")).ok) << "the serial link says it is closed";
    }
    if (over == SimLink::Usb) {
        EXPECT_EQ(processors(), processorsBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, EachSystemLink, ::testing::Values(SimLink::Tcp, SimLink::Pty, SimLink::Usb),
                         simLinkTestName);

// ---- TCP ----

// A connection the processor resets is as gone as one it closes: the link closes
// instead of staying open with nothing ever coming again.
TEST_F(SystemLinks, TcpLinkClosesWhenThePeerResetsTheConnection)
{
    LoopbackPort peer(true);
    LinkEvents* seen = nullptr;
    auto link = openLink({LinkKind::Tcp, Loopback, peer.port()}, seen);
    ASSERT_EQ(seen->events, std::vector<std::string>{"opened"});
    ASSERT_TRUE(peer.accept());

    peer.reset();
    ASSERT_TRUE(processEventsUntil([&] { return !link->isOpen(); }));
    EXPECT_EQ(seen->events, (std::vector<std::string>{"opened", "peer closed"}));
}

// A handler of a reception that waits in an event loop of its own (a message box)
// still gets the receptions that come meanwhile, as the window's download does.
TEST_F(SystemLinks, TcpReceptionsArriveWhileAHandlerOfOneRunsAnEventLoop)
{
    procsim::Simulator sim;
    LinkEvents* seen = nullptr;
    auto link = openLink({LinkKind::Tcp, Loopback, sim.listenTcp()}, seen);
    bool nestedDone = false;
    seen->onReception = [&](const Reception&) {
        if (seen->replies.size() != 1)
            return;
        link->sendFrame(makeFrame("S00MDNR001"));
        nestedDone = processEventsUntil([&] { return seen->replies.size() == 2; });
    };
    link->sendFrame(makeFrame("S00OPMR000"));
    ASSERT_TRUE(processEventsUntil([&] { return seen->replies.size() >= 2; }));
    EXPECT_TRUE(nestedDone);
    EXPECT_EQ(seen->replies, (std::vector<std::string>{"S00OPM+001", "S00MDN+403"}));
}

// "localhost" is the one name tests look up: the resolver's answer comes from the
// event loop, and the link connects to it. An abandoned lookup never answers.
TEST_F(SystemLinks, TcpLinkLooksUpAHostNameWithoutBlocking)
{
    HostLookup& lookup = transports.hostLookup();
    std::vector<HostLookup::Answer> answers;
    auto pending = lookup.lookup("localhost", [&](const HostLookup::Answer& a) { answers.push_back(a); });
    auto abandoned = lookup.lookup("localhost", [&](const HostLookup::Answer& a) { answers.push_back(a); });
    EXPECT_TRUE(answers.empty()) << "answered from within lookup()";
    abandoned.reset();
    ASSERT_TRUE(processEventsUntil([&] { return !answers.empty(); }));
    runEventLoopFor(50);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]) << answers[0].error();
    EXPECT_EQ(*answers[0], "127.0.0.1");

    procsim::Simulator sim;
    LinkEvents* seen = nullptr;
    auto link = openLink({LinkKind::Tcp, QStringLiteral("localhost"), sim.listenTcp()}, seen);
    ASSERT_EQ(seen->events, std::vector<std::string>{"opened"});
    link->sendFrame(makeFrame("S00OPMR000"));
    ASSERT_TRUE(processEventsUntil([&] { return seen->replies.size() == 1; }));
    EXPECT_EQ(sim.frameTexts(), std::vector<std::string>{"S00OPMR000"});
}

TEST_F(SystemLinks, TcpConnectFailuresSayWhatHappened)
{
    LoopbackPort notListening(false);
    struct Case {
        QString host;
        std::uint16_t port;
        std::string event;
    };
    const Case cases[] = {
        {Loopback, notListening.port(), "failed: Connection refused"},
        {QStringLiteral("127.0.0.300"), 7, "failed: Not an IPv4 address: 127.0.0.300"},
    };
    for (const auto& c : cases) {
        LinkEvents* seen = nullptr;
        auto link = openLink({LinkKind::Tcp, c.host, c.port}, seen);
        EXPECT_EQ(seen->events, std::vector<std::string>{c.event});
        EXPECT_FALSE(link->isOpen());
    }
}

TEST_F(SystemLinks, SendsToAPeerThatNeverReadsReturnAtOnceAndLaterEnvelopesArriveWhole)
{
    LoopbackPort peer(true, 4096);
    LinkEvents* seen = nullptr;
    auto opened = openLink({LinkKind::Tcp, Loopback, peer.port()}, seen);
    ASSERT_TRUE(peer.accept());
    auto& link = static_cast<TcpLink&>(*opened);

    // Until the socket's buffers are full, then some more: none of these waits.
    int sent = 0;
    while (link.queuedBytes() < 4 * EnvelopeSize && sent < 100000) {
        link.sendFrame(makeFrame("S00AAA" + std::to_string(1000 + sent % 9000)));
        ++sent;
    }
    ASSERT_GE(link.queuedBytes(), 4 * EnvelopeSize);

    // Two seconds on, what has not begun to go out is dropped; a begun envelope stays.
    clock.advance(TcpLink::SendTimeoutMs);
    EXPECT_LT(link.queuedBytes(), EnvelopeSize);

    // The peer reads again: everything it gets is whole envelopes, the last sent last.
    std::string received;
    link.sendFrame(makeFrame("S00ZZZ9999"));
    ASSERT_TRUE(processEventsUntil([&] {
        received += peer.readAvailable();
        return link.queuedBytes() == 0 && received.size() % EnvelopeSize == 0 &&
               received.find("S00ZZZ9999") != std::string::npos;
    }));
    ASSERT_EQ(received.size() % EnvelopeSize, 0u);
    const std::string head = std::string(4, '\xFF') + std::string("\x0C\x10\x00\x00", 4);
    for (std::size_t at = 0; at < received.size(); at += EnvelopeSize)
        ASSERT_EQ(received.substr(at, 8), head) << "envelope " << at / EnvelopeSize;
    EXPECT_EQ(received.substr(received.size() - EnvelopeSize + 8, 10), "S00ZZZ9999");
    EXPECT_LT(received.size() / EnvelopeSize, static_cast<std::size_t>(sent));  // some were dropped
}

TEST_F(SystemLinks, SeveralProcessorsOnOneThread)
{
    procsim::Config other;
    other.model = 105;
    procsim::Simulator first, second(other);
    LinkEvents *a = nullptr, *b = nullptr;
    auto linkA = openLink({LinkKind::Tcp, Loopback, first.listenTcp()}, a);
    auto linkB = openLink({LinkKind::Tcp, Loopback, second.listenTcp()}, b);
    linkA->sendFrame(makeFrame("S00MDNR001"));
    linkB->sendFrame(makeFrame("S00MDNR001"));
    ASSERT_TRUE(processEventsUntil([&] { return a->replies.size() == 1 && b->replies.size() == 1; }));
    EXPECT_EQ(a->replies[0], "S00MDN+403");
    EXPECT_EQ(b->replies[0], "S00MDN+105");
}

// ---- Serial ----

// A pseudo-terminal whose output is held (as flow control held by the device
// would) takes nothing: a frame sent to it waits in the link instead of holding the
// sender, and is dropped and told once its 2 s are up. Once the line takes again,
// the next frame goes out and is answered.
TEST_F(SystemLinks, ASerialPortThatTakesNothingHoldsNoSenderAndTakesLaterFramesOnceFree)
{
    procsim::Simulator sim;
    const std::string path = sim.openPty();
    // Our own descriptor of the line, taken before the link opens it exclusively.
    const int line = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(line, 0);
    auto link = factory.createLink({LinkKind::Serial, QString::fromStdString(path), 7});
    LinkEvents seen(*link);
    link->open();
    clock.advance(100);
    ASSERT_EQ(seen.events, std::vector<std::string>{"opened"});

    ASSERT_EQ(::tcflow(line, TCOOFF), 0);
    const DeviceLink::SendResult sent = link->sendFrame(makeFrame("S00OPMR000"));
    EXPECT_TRUE(sent.ok) << sent.error.toStdString();
    EXPECT_EQ(static_cast<SerialLink&>(*link).queuedBytes(), 12);
    runEventLoopFor(20);
    clock.advance(SerialLink::SendTimeoutMs);
    EXPECT_EQ(seen.events,
              (std::vector<std::string>{"opened", "send failed: WriteFile function failed (Error: 110)"}));
    EXPECT_TRUE(link->isOpen());

    EXPECT_TRUE(link->sendFrame(makeFrame("S00MDNR001")).ok);
    ASSERT_EQ(::tcflow(line, TCOON), 0);
    ASSERT_TRUE(processEventsUntil([&] { return seen.replies.size() == 1; }));
    EXPECT_EQ(seen.replies[0], "S00MDN+403");
    EXPECT_EQ(sim.frameTexts(), std::vector<std::string>{"S00MDNR001"});
    link->close();
    ::close(line);
}

TEST_F(SystemLinks, ASerialLineThatHangsUpClosesTheLinkOnceAsItsDeviceGone)
{
    for (const bool writeFirst : {false, true}) {
        SCOPED_TRACE(writeFirst ? "a frame sent finds it first" : "the event loop finds it");
        // The simulator hangs its pseudo-terminal up after its first answer, as the
        // kernel hangs up the terminal of a USB adapter pulled out.
        procsim::Config config;
        config.closeAfter = 1;
        procsim::Simulator sim(config);
        const std::string path = sim.openPty();
        auto link = factory.createLink({LinkKind::Serial, QString::fromStdString(path), 7});
        LinkEvents seen(*link);
        link->open();
        clock.advance(100);
        ASSERT_TRUE(link->sendFrame(makeFrame("S00OPMR000")).ok);
        if (writeFirst) {
            // Hung up (its node goes with it) while the event loop has not run: the
            // next frame is dropped, not reported as a failed write.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (QFile::exists(QString::fromStdString(path)) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_FALSE(QFile::exists(QString::fromStdString(path)));
            const DeviceLink::SendResult result = link->sendFrame(makeFrame("S00MDNR001"));
            EXPECT_TRUE(result.ok) << result.error.toStdString();
        }

        ASSERT_TRUE(processEventsUntil([&] { return seen.events.size() >= 2; }));
        runEventLoopFor(50);
        EXPECT_EQ(seen.events, (std::vector<std::string>{"opened", "gone"}));
        EXPECT_EQ(link->state(), DeviceLink::State::Closed);
    }
}

TEST_F(SystemLinks, SerialOpenFailureCarriesTheSystemErrorCode)
{
    LinkEvents* seen = nullptr;
    auto link = openLink({LinkKind::Serial, QStringLiteral("/dev/korvane-no-such-port"), 7}, seen);
    EXPECT_EQ(seen->events, std::vector<std::string>{"failed: Unable to open com port (Error: 2)"});
}

// ---- USB, against the simulator as a virtual HID device (kernel uhid) ----
// Skipped where /dev/uhid cannot be written (no module, no permission): the virtual
// machine run of the test suite covers them.

class UsbSystemLinks : public SystemLinks {
protected:
    void SetUp() override { SKIP_WITHOUT_UHID(); }
};

TEST_F(UsbSystemLinks, TwoProcessorsAreClaimedByTwoLinksAndOnlyTheOneUnpluggedCloses)
{
    if (processors() > 0)
        GTEST_SKIP() << "a processor is attached to this machine; the links could claim it";
    procsim::Config second;
    second.model = 105;
    procsim::Simulator first, other(second);
    first.openUhid();
    other.openUhid();
    ASSERT_TRUE(processEventsUntil([&] { return processors() == 2; }, 10000));

    LinkEvents *a = nullptr, *b = nullptr;
    auto linkA = openLink({LinkKind::Usb, QString(), 7}, a);
    auto linkB = openLink({LinkKind::Usb, QString(), 7}, b);
    ASSERT_EQ(a->events, std::vector<std::string>{"opened"});
    ASSERT_EQ(b->events, std::vector<std::string>{"opened"});
    EXPECT_NE(linkA->address().target, linkB->address().target);

    linkA->sendFrame(makeFrame("S00MDNR001"));
    linkB->sendFrame(makeFrame("S00MDNR001"));
    ASSERT_TRUE(processEventsUntil([&] { return a->replies.size() == 1 && b->replies.size() == 1; }, 10000));
    std::vector<std::string> models{a->replies[0], b->replies[0]};
    std::sort(models.begin(), models.end());
    EXPECT_EQ(models, (std::vector<std::string>{"S00MDN+105", "S00MDN+403"}));

    // Unplug the simulator that answered link A; link B stays open.
    (a->replies[0] == "S00MDN+403" ? first : other).stop();
    ASSERT_TRUE(processEventsUntil([&] { return a->events.size() == 2; }, 10000));
    runEventLoopFor(500);
    EXPECT_EQ(a->events, (std::vector<std::string>{"opened", "gone"}));
    EXPECT_EQ(b->events, std::vector<std::string>{"opened"});
    linkB->sendFrame(makeFrame("S00OPMR000"));
    EXPECT_TRUE(processEventsUntil([&] { return b->replies.size() == 2; }, 10000));
}

}  // namespace
}  // namespace korvane::test
