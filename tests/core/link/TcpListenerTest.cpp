// The platform's TCP listener on loopback, with plain POSIX sockets as the remotes,
// and the address texts it and its users rely on. Only loopback is ever used.

#include "core/link/IpAddress.h"
#include "core/link/platform/PosixTcpListener.h"
#include "support/core/EventLoop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace korvane::test {
namespace {

// A blocking client socket from a loopback address of its own choosing.
class LoopbackClient {
public:
    LoopbackClient(const char* from, std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &address.sin_addr);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        address.sin_port = htons(port);
        connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // Closes the descriptor when the client leaves scope, so each client's connection lasts
    // exactly as long as its block.
    ~LoopbackClient() { ::close(fd_); }
    int fd() const { return fd_; }

    bool connected = false;

private:
    int fd_ = -1;
};

// The next connection the listener hands out, once it has said one is waiting.
TcpListener::Accepted acceptNext(TcpListener& listener)
{
    // onIncoming is replaced on each call, so only the latest acceptNext hears the listener. The
    // wait gives up after 5000 ms of event processing if no connection is announced.
    bool incoming = false;
    listener.onIncoming = [&] { incoming = true; };
    EXPECT_TRUE(processEventsUntil([&] { return incoming; }, 5000));
    LinkResult<TcpListener::Accepted> accepted = listener.accept();
    EXPECT_TRUE(accepted) << accepted.error();
    // On failure an empty Accepted is returned, whose null socket lets the caller's ASSERT_NE stop
    // the test.
    return accepted ? std::move(*accepted) : TcpListener::Accepted{};
}

TEST(PosixTcpListener, AcceptsOnLoopbackWithAFreePortAndNamesThePeer)
{
    PosixTcpListener listener;
    // Before listen the port reads 0. Listening on port 0 lets the system choose a free port,
    // which port() then reports.
    EXPECT_EQ(listener.port(), 0);
    ASSERT_TRUE(listener.listen("127.0.0.1", 0, 8));
    ASSERT_NE(listener.port(), 0);

    // With no connection pending, accept succeeds with a null socket instead of failing or
    // blocking. Callers tell "none yet" from an error by the socket, not by the result.
    LinkResult<TcpListener::Accepted> none = listener.accept();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->socket, nullptr) << "nothing is waiting yet, and accept does not wait";

    LoopbackClient client("127.0.0.7", listener.port());
    ASSERT_TRUE(client.connected);
    TcpListener::Accepted accepted = acceptNext(listener);
    ASSERT_NE(accepted.socket, nullptr);
    EXPECT_EQ(accepted.peer, "127.0.0.7");

    // The accepted connection carries bytes both ways without waiting.
    ASSERT_EQ(::send(client.fd(), "ping", 4, 0), 4);
    bool readable = false;
    accepted.socket->onReadable = [&] { readable = true; };
    // The handler is installed before watching is turned on, so the first readable signal cannot
    // be missed.
    accepted.socket->watchReadable(true);
    ASSERT_TRUE(processEventsUntil([&] { return readable; }, 5000));
    std::uint8_t buffer[16] = {};
    LinkResult<TcpSocket::Received> received = accepted.socket->receive(buffer, sizeof buffer);
    ASSERT_TRUE(received);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), received->count), "ping");
    ASSERT_TRUE(accepted.socket->send(reinterpret_cast<const std::uint8_t*>("pong"), 4));
    char answer[4] = {};
    // MSG_WAITALL makes the blocking recv wait for all four bytes, so an answer that arrives in
    // pieces cannot come back short.
    EXPECT_EQ(::recv(client.fd(), answer, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(answer, 4), "pong");

    // Destroying the accepted socket ends the connection: the client reads its end.
    accepted.socket.reset();
    // recv returning 0 is the orderly end of the stream, which the client sees once the accepted
    // socket is destroyed.
    EXPECT_EQ(::recv(client.fd(), answer, 4, 0), 0);
}

TEST(PosixTcpListener, RefusesAPortThatIsTakenAndWhatIsNoAddress)
{
    PosixTcpListener first;
    ASSERT_TRUE(first.listen("127.0.0.1", 0, 8));
    PosixTcpListener second;
    const LinkResult<void> taken = second.listen("127.0.0.1", first.port(), 8);
    EXPECT_FALSE(taken);
    // A second listener on a taken port fails with this text and keeps port() at 0.
    EXPECT_EQ(taken.error(), "The address and port are already in use");
    EXPECT_EQ(second.port(), 0);

    PosixTcpListener named;
    // listen takes only a numeric address: a host name is refused rather than looked up.
    const LinkResult<void> name = named.listen("localhost", 0, 8);
    EXPECT_FALSE(name);
    EXPECT_EQ(name.error(), "Not an IP address: localhost");
}

TEST(PosixTcpListener, PortGivenUpCanBeTakenAgainAtOnce)
{
    std::uint16_t port = 0;
    {
        PosixTcpListener listener;
        ASSERT_TRUE(listener.listen("127.0.0.1", 0, 8));
        port = listener.port();
        LoopbackClient client("127.0.0.1", port);
        ASSERT_TRUE(client.connected);
        // At the closing brace, locals are destroyed in reverse order: accepted first, then
        // client, then listener. That order makes the server side close first.
        TcpListener::Accepted accepted = acceptNext(listener);
        ASSERT_NE(accepted.socket, nullptr);
        // The server side closes first, which leaves its end of the port in TIME_WAIT.
    }
    PosixTcpListener again;
    // The test expects the same port to be taken again at once, despite the connection just closed
    // on it.
    EXPECT_TRUE(again.listen("127.0.0.1", port, 8));
}

TEST(IpAddress, WritesAddressesInTheirUsualForm)
{
    const struct {
        const char* text;
        const char* written;  // "" when no address
        bool wildcard;
        bool loopback;
    } cases[] = {
        {"192.0.2.1", "192.0.2.1", false, false},
        {"::ffff:192.0.2.1", "192.0.2.1", false, false},
        {"::1", "::1", false, true},
        {"0:0:0:0:0:0:0:1", "::1", false, true},
        {"127.0.0.7", "127.0.0.7", false, true},
        {"0.0.0.0", "0.0.0.0", true, false},
        {"::", "::", true, false},
        {"::ffff:0.0.0.0", "0.0.0.0", true, false},
        {"fe80::1", "fe80::1", false, false},
        {"192.0.2", "", false, false},
        {"192.0.2.256", "", false, false},
        {" 192.0.2.1", "", false, false},
        {"phone", "", false, false},
        {"", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<std::string> written = ipAddressText(c.text);
        // value_or("") turns a missing address into "", which matches the cases' empty written
        // text.
        EXPECT_EQ(written.value_or(""), c.written);
        EXPECT_EQ(isWildcardAddress(c.text), c.wildcard);
        EXPECT_EQ(isLoopbackAddress(c.text), c.loopback);
    }
}

TEST(IpAddress, LocalAddressesAreIpv4WithoutLoopback)
{
    // Each returned address must parse as dotted IPv4 and must not be loopback. An empty list
    // passes with no checks at all.
    for (const std::string& address : localIpv4Addresses()) {
        SCOPED_TRACE(address);
        in_addr parsed{};
        EXPECT_EQ(::inet_pton(AF_INET, address.c_str(), &parsed), 1);
        EXPECT_FALSE(isLoopbackAddress(address));
    }
}

}  // namespace
}  // namespace korvane::test
