// Ctrl+C and termination requests sent to the command-line tool as a process: the
// first one ends every target wherever it stands (a connect still pending, a
// read-back or a download waiting for an answer), closes the links, writes no
// file and prints the results; one that a parent had blocked still arrives; a
// second one ends the tool at once.

#include "CliFixture.h"
#include "support/core/EventLoop.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane::test {
namespace {

using procsim::Simulator;

// A port on 127.0.0.1 whose queue of connections is full: a connect to it stays
// pending until the connecting side gives up.
class FullListener {
public:
    FullListener()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address_.sin_family = AF_INET;
        address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address_;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address_), sizeof address_) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &length) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        for (int i = 0; i < 3; ++i)
            fillers_.push_back(connectWithoutWaiting());
    }
    ~FullListener()
    {
        for (const int fd : fillers_)
            ::close(fd);
        ::close(listener_);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    std::uint16_t port() const { return ntohs(address_.sin_port); }

    // Whether one more connect stays pending for a while, as the tool's will.
    bool holdsConnectsPending()
    {
        const int probe = connectWithoutWaiting();
        pollfd done{probe, POLLOUT, 0};
        const bool pending = ::poll(&done, 1, 300) == 0;
        ::close(probe);
        return pending;
    }

private:
    int connectWithoutWaiting()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address_), sizeof address_);
        return fd;
    }

    int listener_ = -1;
    sockaddr_in address_{};
    std::vector<int> fillers_;
};

QStringList filesIn(const QTemporaryDir& folder)
{
    return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

class CliInterrupt : public CliFixture {
protected:
    void signalTool(int signal) { ASSERT_EQ(::kill(pid_t(process.processId()), signal), 0); }
};

struct InterruptCase {
    const char* name;
    int signal;
    QStringList command;
    std::function<void(Simulator&)> stallAfterSomeAnswers;
    std::function<bool(const Simulator&)> stalled;
};

TEST_F(CliInterrupt, TheFirstSignalEndsEveryTargetWhereverItStandsClosesItsLinkAndWritesNoFile)
{
    ASSERT_NO_FATAL_FAILURE(writeImage("image.bin", patternImage(1000)));
    const InterruptCase cases[] = {
        {"SIGINT during a read-back",
         SIGINT,
         {"read", "--slot", "2"},
         [](Simulator& sim) { sim.setSilentAfter(2 + 5); },
         [](const Simulator& sim) { return sim.waitForFrames(2 + 6); }},
        {"SIGTERM during a download",
         SIGTERM,
         {"flash", "image.bin"},
         [](Simulator& sim) { sim.setPacketSilentAfter(2); },
         [](const Simulator& sim) { return sim.waitForPackets(3); }},
    };
    for (const InterruptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList filesBefore = filesIn(folder);
        Simulator stuck;
        c.stallAfterSomeAnswers(stuck);
        const std::uint16_t stuckPort = stuck.listenTcp(0, "127.0.0.1");
        FullListener full;
        ASSERT_TRUE(full.holdsConnectsPending());

        startCli(QStringList{"--json", "--tcp", tcpArgument(stuckPort), "--tcp", tcpArgument(full.port())} + c.command);
        ASSERT_TRUE(c.stalled(stuck));
        ASSERT_NO_FATAL_FAILURE(signalTool(c.signal));
        const CliRun run = finishCli(10000);

        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        const QJsonObject waitingForAnswer = run.result(tcpName(stuckPort));
        EXPECT_EQ(waitingForAnswer.value("error").toString(), "interrupted");
        const QJsonObject connecting = run.result(tcpName(full.port()));
        EXPECT_EQ(connecting.value("error").toString(), "interrupted");
        EXPECT_EQ(run.events("summary").size(), 1u);
        EXPECT_TRUE(stuck.waitForDisconnections(1));
        EXPECT_EQ(filesIn(folder), filesBefore);  // nothing written, not even in part
    }
}

TEST_F(CliInterrupt, ASignalTheParentBlockedStillEndsTheRun)
{
    // Blocked signals are inherited across exec: a supervisor may start the tool so.
    process.setChildProcessModifier([] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGINT);
        sigaddset(&blocked, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    });
    Simulator silent;
    silent.setSilentAfter(0);
    const std::uint16_t port = silent.listenTcp(0, "127.0.0.1");
    startCli({"--json", "--tcp", tcpArgument(port), "info"});
    ASSERT_TRUE(silent.waitForFrames(1));
    ASSERT_NO_FATAL_FAILURE(signalTool(SIGINT));
    const CliRun run = finishCli(10000);

    EXPECT_EQ(run.exitCode, 1);
    const QJsonObject result = run.result(tcpName(port));
    EXPECT_EQ(result.value("error").toString(), "interrupted") << result.value("message").toString().toStdString();
}

// The state letter of a process in /proc ('T' while stopped).
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray text = stat.readAll();
    const qsizetype afterName = text.lastIndexOf(')');
    return afterName >= 0 && afterName + 2 < text.size() ? text[afterName + 2] : '?';
}

TEST_F(CliInterrupt, ASecondSignalEndsTheToolAtOnceEvenBeforeTheFirstWasActedOn)
{
    Simulator silent;
    silent.setSilentAfter(0);
    const std::uint16_t port = silent.listenTcp(0, "127.0.0.1");
    startCli({"--json", "--tcp", tcpArgument(port), "info"});
    ASSERT_TRUE(silent.waitForFrames(1));

    // Held stopped, the tool gets both signals before its event loop can run again.
    ASSERT_NO_FATAL_FAILURE(signalTool(SIGSTOP));
    ASSERT_TRUE(processEventsUntil([&] { return processState(process.processId()) == 'T'; }, 5000));
    ASSERT_NO_FATAL_FAILURE(signalTool(SIGINT));
    ASSERT_NO_FATAL_FAILURE(signalTool(SIGTERM));
    ASSERT_NO_FATAL_FAILURE(signalTool(SIGCONT));

    const bool ended = process.waitForFinished(10000);
    if (!ended)
        process.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << "exit code " << process.exitCode();
    EXPECT_EQ(process.exitCode(), SIGTERM);  // ended by the second signal itself
}

}  // namespace
}  // namespace korvane::test
