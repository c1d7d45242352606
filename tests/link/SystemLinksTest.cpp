// The platform transports: the TCP client and its reader against a loopback peer
// written here, and the Qt serial port on a pseudo-terminal. Only 127.0.0.1 is
// ever connected to.

#include "link/LinkController.h"
#include "link/SocketReader.h"
#include "core/link/platform/QtSerialPort.h"
#include "link/platform/PosixTcpClient.h"
#include "support/TestWindow.h"
#include "LinkTestSupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace korvane::test {
namespace {

constexpr const char* Loopback = "127.0.0.1";

std::string envelopeWith(const std::string& frame)
{
    std::string envelope(512, '\xFF');
    envelope.replace(4, 4, std::string("\x0C\x10\x00\x00", 4));
    envelope.replace(8, frame.size(), frame);
    return envelope;
}

// Reads exactly n bytes from fd, waiting up to timeoutMs for each chunk; fewer when
// the other side closed or nothing came.
std::string readBytes(int fd, std::size_t n, int timeoutMs = 5000)
{
    std::string bytes;
    while (bytes.size() < n) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0)
            break;
        char buffer[1024];
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, n - bytes.size()));
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

void writeBytes(int fd, const std::string& bytes)
{
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The processor's side of the TCP link: listens on an ephemeral loopback port.
class LoopbackPeer {
public:
    // receiveBuffer: the size asked for the connection's receive buffer (0: the
    // system's); a small one fills soon when the peer does not read.
    explicit LoopbackPeer(int receiveBuffer = 0)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackPeer()
    {
        closeConnection();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

    // Takes the connection the tool made.
    bool accept()
    {
        closeConnection();
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, 5000) <= 0)
            return false;
        connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return connection_ >= 0;
    }
    std::string read(std::size_t n, int timeoutMs = 5000) { return readBytes(connection_, n, timeoutMs); }
    void write(const std::string& bytes) { writeBytes(connection_, bytes); }
    void closeConnection()
    {
        if (connection_ >= 0)
            ::close(connection_);
        connection_ = -1;
    }

private:
    int listener_ = -1;
    int connection_ = -1;
    std::uint16_t port_ = 0;
};

class TcpLinkTest : public ::testing::Test {
protected:
    TcpLinkTest() : w(TestWindow::Options{.iniFolder = {}, .tcpPort = peer.port(), .systemLinks = true}), counter(&w.form())
    {
        w.ui().RBTCP->click();
        w.ui().IpAddressBox->setText(QString::fromLatin1(Loopback));
    }

    void pressConnect()
    {
        // The tests connect to loopback only.
        ASSERT_EQ(w.ui().IpAddressBox->text(), QString::fromLatin1(Loopback));
        w.ui().CNTBTN->click();
    }
    int helpContext() { return w.ui().CNTBTN->property("helpContext").toInt(); }
    TSocketThread& reader() { return w.ctx().link->socketThread(); }
    std::string reply() { return std::string(reinterpret_cast<const char*>(w.state().ReplyBuffer.data()), 12); }

    LoopbackPeer peer;
    TestWindow w;
    ReplyCounter counter;
};

TEST_F(TcpLinkTest, ConnectSendsTheQueryAndAShortReceiveIsHandedOver)
{
    pressConnect();
    ASSERT_TRUE(w.dialogs.messages.empty());
    EXPECT_TRUE(w.state().LinkOpen);
    EXPECT_EQ(helpContext(), 13);
    EXPECT_TRUE(w.ui().ProgBtn->isEnabled());

    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(peer.read(512), envelopeWith("S00OPMR000\r\n"));
    EXPECT_EQ(w.state().ReplyStep, 300);

    // 20 bytes: the envelope's head and the reply, nothing after it.
    peer.write(std::string(8, '\xFF') + "S00OPMR003\r\n");
    ASSERT_TRUE(processEventsUntil([&] { return counter.count == 1; }));
    EXPECT_EQ(reply(), "S00OPMR003\r\n");
}

TEST_F(TcpLinkTest, PeerClosingLeavesTheLinkOpenAndTheReaderIdle)
{
    pressConnect();
    ASSERT_TRUE(peer.accept());
    peer.read(512);
    peer.closeConnection();

    // The receive that sees the close returns 0 once; the reader then waits for the
    // client to change instead of receiving again every millisecond.
    ASSERT_TRUE(processEventsUntil([&] { return reader().receiveCount() >= 1; }));
    const auto before = reader().receiveCount();
    runEventLoopFor(300);
    EXPECT_LE(reader().receiveCount() - before, 1u);
    EXPECT_EQ(counter.count, 0);
    EXPECT_TRUE(w.state().LinkOpen);
    EXPECT_EQ(helpContext(), 13);

    w.ui().CNTBTN->click();
    EXPECT_FALSE(w.state().LinkOpen);
    EXPECT_EQ(helpContext(), 12);
}

TEST_F(TcpLinkTest, ReaderPausedByACloseReadsAgainAfterTheNextConnect)
{
    pressConnect();
    ASSERT_TRUE(peer.accept());
    peer.read(512);
    // The reader is blocked in its receive; closing wakes it and pauses it.
    w.ui().CNTBTN->click();
    EXPECT_TRUE(reader().paused());
    EXPECT_EQ(peer.read(1), "");  // the peer sees the connection end

    pressConnect();
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(peer.read(512), envelopeWith("S00OPMR000\r\n"));
    EXPECT_FALSE(reader().paused());
    peer.write(envelopeWith("S00OPMR002\r\n"));
    ASSERT_TRUE(processEventsUntil([&] { return counter.count == 1; }));
    EXPECT_EQ(reply(), "S00OPMR002\r\n");
}

TEST_F(TcpLinkTest, RefusedConnectionShowsTheErrorBox)
{
    // A port bound without listening refuses connections.
    const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length);
    w.ctx().platform.tcpPort = ntohs(address.sin_port);

    pressConnect();
    ::close(bound);
    ASSERT_EQ(w.dialogs.messages.size(), 1u);
    EXPECT_EQ(w.dialogs.messages[0], (ShownMessage{ShownMessage::Error, "Can' not link to 127.0.0.1"}));
    EXPECT_FALSE(w.state().LinkOpen);
    EXPECT_EQ(helpContext(), 12);
    EXPECT_EQ(w.ui().CNTBTN->text(), "Connect");
}

TEST_F(TcpLinkTest, ClosingTheWindowClosesTheConnection)
{
    pressConnect();
    ASSERT_TRUE(peer.accept());
    peer.read(512);
    w.ui().StModel->setText("KV-4");
    w.form().close();
    EXPECT_TRUE(w.ui().StModel->text().isEmpty());
    EXPECT_EQ(peer.read(1), "");
}

// ---- A peer that stops reading ----

// Runs action once, after ms milliseconds, unless it is destroyed before.
class Watchdog {
public:
    Watchdog(int ms, std::function<void()> action)
        : thread_([this, ms, action = std::move(action)] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopped_; }))
                  action();
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool stopped_ = false;
    std::thread thread_;
};

using Clock = std::chrono::steady_clock;
constexpr auto SendBound = std::chrono::milliseconds(2000);

class TcpSendTest : public ::testing::Test {
protected:
    TcpSendTest() : peer(4096) {}
    void connect()
    {
        client.setRemote(Loopback, peer.port());
        client.open();
        ASSERT_TRUE(client.waitWritable(3000));
        ASSERT_TRUE(peer.accept());
    }

    LoopbackPeer peer;
    PosixTcpClient client;  // the tool's own bounds
};

TEST_F(TcpSendTest, SendToAPeerThatNeverReadsFailsOnceTheBoundHasPassed)
{
    connect();
    // A send that blocked for good is woken by closing the client, so the test fails
    // rather than hangs.
    Watchdog watchdog(30000, [&] { client.close(); });

    const std::vector<std::uint8_t> chunk(64 * 1024, 0x5A);
    int result = 0;
    Clock::duration lastSend{};
    for (int i = 0; i < 1000 && result >= 0; ++i) {
        const auto before = Clock::now();
        result = client.send(chunk.data(), static_cast<int>(chunk.size()));
        lastSend = Clock::now() - before;
    }
    EXPECT_EQ(result, -1);
    EXPECT_GE(lastSend, SendBound - std::chrono::milliseconds(50));
    EXPECT_LT(lastSend, std::chrono::seconds(20));
}

TEST_F(TcpSendTest, SendLargerThanTheSocketBuffersReachesAReadingPeerWhole)
{
    connect();
    std::vector<std::uint8_t> bytes(8 * 1024 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    std::string received;
    std::thread reading([&] { received = peer.read(bytes.size()); });
    const int sent = client.send(bytes.data(), static_cast<int>(bytes.size()));
    reading.join();
    EXPECT_EQ(sent, static_cast<int>(bytes.size()));
    ASSERT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const std::uint8_t*>(received.data())));
}

// A processor that keeps the connection but stops reading: once the socket buffers
// are full, each live command fails after the send bound, as a failed send does
// (dropped, the link stays open), and the window goes on.
TEST_F(TcpLinkTest, PeerThatStopsReadingCannotFreezeTheWindow)
{
    pressConnect();
    ASSERT_TRUE(peer.accept());
    ASSERT_EQ(peer.read(512).size(), 512u);
    w.ui().RealTimeMode->setChecked(true);
    Watchdog watchdog(30000, [&] { w.ctx().link->tcpClient().close(); });

    ParamSlider& slider = *w.find<ParamSlider>("TLX2Bar");
    Clock::duration slowest{};
    int moves = 0;
    for (; moves < 20000 && slowest < SendBound / 2; ++moves) {
        const auto before = Clock::now();
        slider.setPosition(1 + moves % 2);
        slowest = std::max(slowest, Clock::now() - before);
    }
    EXPECT_GE(slowest, SendBound - std::chrono::milliseconds(50)) << moves << " moves";
    EXPECT_LT(slowest, std::chrono::seconds(20));
    EXPECT_TRUE(w.state().LinkOpen);
    EXPECT_TRUE(w.dialogs.messages.empty());
    EXPECT_TRUE(w.ctx().link->tcpClient().active());
}

// ---- Serial port on a pseudo-terminal ----

class PseudoTerminal {
public:
    PseudoTerminal()
    {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0)
            path_ = name;
    }
    ~PseudoTerminal()
    {
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }
    const std::string& path() const { return path_; }
    int master() const { return master_; }
    int slave() const { return slave_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// Selects the serial link, types the pseudo-terminal's path and connects.
void openSerialLink(TestWindow& w, const PseudoTerminal& pty)
{
    w.ui().RBCOM->click();
    w.ui().ComComboBox1->setEditText(QString::fromStdString(pty.path()));
    w.ui().CNTBTN->click();
}

TEST(SerialLink, OpensATypedPseudoTerminalAndReceivesRepliesOfTwelveBytes)
{
    PseudoTerminal pty;
    ASSERT_FALSE(pty.path().empty());
    TestWindow w(TestWindow::Options{.iniFolder = {}, .tcpPort = 7, .systemLinks = true});
    ReplyCounter counter(&w.form());
    openSerialLink(w, pty);

    ASSERT_TRUE(w.dialogs.messages.empty()) << w.dialogs.messages[0].text.toStdString();
    EXPECT_TRUE(w.state().LinkOpen);
    EXPECT_EQ(readBytes(pty.master(), 12), "S00OPMR000\r\n");

    auto& port = w.ctx().link->serialPort();
    writeBytes(pty.master(), "S00OPMR00");
    ASSERT_TRUE(processEventsUntil([&] { return port.waitingCount() == 9; }));
    writeBytes(pty.master(), "1\r");
    ASSERT_TRUE(processEventsUntil([&] { return port.waitingCount() == 11; }));
    EXPECT_EQ(counter.count, 0);
    writeBytes(pty.master(), "\n");
    ASSERT_TRUE(processEventsUntil([&] { return counter.count == 1; }));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.state().ReplyBuffer.data()), 12), "S00OPMR001\r\n");
    EXPECT_EQ(port.waitingCount(), 0);

    w.ui().CNTBTN->click();
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(w.state().LinkOpen);
}

TEST(SerialLink, ReplyArrivingWhileTheReplyIsHandledIsNotLeftWaiting)
{
    // The reply engine answers a reply by sending the next frame; a write waits on
    // the port and takes in what has arrived meanwhile. That arrival must still
    // raise the bytes-received event once the handler is done.
    PseudoTerminal pty;
    ASSERT_FALSE(pty.path().empty());
    TestWindow w(TestWindow::Options{.iniFolder = {}, .tcpPort = 7, .systemLinks = true});
    ReplyCounter counter(&w.form());
    openSerialLink(w, pty);
    ASSERT_TRUE(w.state().LinkOpen);
    ASSERT_EQ(readBytes(pty.master(), 12), "S00OPMR000\r\n");

    struct AnswerDuringReply : QObject {
        AnswerDuringReply(TestWindow& window, const PseudoTerminal& terminal) : w(window), pty(terminal) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == WM_DEVICE_REPLY && !answered) {
                answered = true;
                writeBytes(pty.master(), "S00OPMR002\r\n");
                pollfd entry{pty.slave(), POLLIN, 0};
                ::poll(&entry, 1, 5000);  // the next reply is waiting at the port
                w.ctx().link->SendFrame(makeFrame("S00MDNR001"));
            }
            return false;
        }
        TestWindow& w;
        const PseudoTerminal& pty;
        bool answered = false;
    } answer(w, pty);
    w.form().installEventFilter(&answer);

    writeBytes(pty.master(), "S00OPMR001\r\n");
    ASSERT_TRUE(processEventsUntil([&] { return counter.count == 2; }));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.state().ReplyBuffer.data()), 12), "S00OPMR002\r\n");
    EXPECT_EQ(readBytes(pty.master(), 12), "S00MDNR001\r\n");
}

TEST(SerialLink, FailuresCarryTheirSystemErrorCodes)
{
    PseudoTerminal pty;
    ASSERT_FALSE(pty.path().empty());
    QtSerialPort holder;
    holder.open(pty.path());

    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {"", "Unable to open com port (Error: 2)"},
        {"/dev/korvane-no-such-port", "Unable to open com port (Error: 2)"},
        {pty.path(), "Unable to open com port (Error: 13)"},  // in use: access denied
    };
    for (const auto& c : cases) {
        QtSerialPort port;
        bool afterOpen = false;
        port.onAfterOpen = [&] { afterOpen = true; };
        try {
            port.open(c.name);
            ADD_FAILURE() << c.name << " opened";
        } catch (const LinkError& error) {
            EXPECT_EQ(error.what(), c.message) << c.name;
        }
        EXPECT_FALSE(port.isOpen());
        EXPECT_FALSE(afterOpen);
        const std::uint8_t frame[12] = {};
        try {
            port.write(frame, 12);
            ADD_FAILURE() << "write on a closed port";
        } catch (const LinkError& error) {
            EXPECT_STREQ(error.what(), "Port Not Open");
        }
    }
}

}  // namespace
}  // namespace korvane::test

namespace {

// The test windows with real transports refuse to connect anywhere but 127.x:
// asking for another host fails the test and connects nothing. The host asked for
// here is 0.0.0.0, which the system would only ever route to this machine itself,
// so not even a broken guard could send traffic off the machine.
TEST(TestSafety, RealTransportsOfTestWindowsConnectToLoopbackOnly)
{
    EXPECT_NONFATAL_FAILURE(
        {
            korvane::test::TestWindow w(korvane::test::TestWindow::Options{.iniFolder = {}, .tcpPort = 7, .systemLinks = true});
            w.ui().RBTCP->setChecked(true);
            w.ui().IpAddressBox->setText(QStringLiteral("0.0.0.0"));
            w.ui().CNTBTN->click();
            EXPECT_FALSE(w.state().LinkOpen);
            EXPECT_FALSE(w.ctx().link->tcpClient().active());
        },
        "127.0.0.1 only");
}

}  // namespace
