// A remote's connection over a fake socket: what the socket cannot take yet waits
// for room, a close waits for the last byte, and every end is told once, from the
// event loop.

#include "core/remote/BufferedSocket.h"
#include "support/core/EventLoop.h"
#include "support/core/FakeTransports.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

// The BufferedSocket takes ownership of the fake socket, so the test keeps a raw pointer to steer
// it. That pointer is valid only while `buffered` lives.
struct BufferedSocketTest : ::testing::Test {
    BufferedSocketTest()
    {
        auto owned = std::make_unique<FakeTcpSocket>();
        // The pointer must be taken before the move, because `owned` is empty afterwards.
        socket = owned.get();
        buffered = std::make_unique<BufferedSocket>(std::move(owned));
        buffered->onReceived = [this](const QByteArray& bytes) { received += bytes; };
        buffered->onClosed = [this] { ++closed; };
    }

    FakeTcpSocket* socket = nullptr;
    std::unique_ptr<BufferedSocket> buffered;
    QByteArray received;
    int closed = 0;
};

TEST_F(BufferedSocketTest, KeepsWhatTheSocketCannotTakeAndClosesAfterTheLastByte)
{
    // Room for 3 bytes sends "HTT". The other 6 bytes of "HTTP/1.1 " and the 6 of "200 OK" wait,
    // which makes 12, and the socket is watched for room.
    socket->room = 3;
    buffered->write("HTTP/1.1 ");
    buffered->write("200 OK");
    EXPECT_EQ(socket->sent, "HTT");
    EXPECT_EQ(buffered->bytesToWrite(), 12);
    EXPECT_TRUE(socket->watching);

    buffered->closeAfterSend();
    // Five more bytes of room send "P/1.1". The other 7 bytes still wait, so the requested close
    // is held back.
    socket->makeRoom(5);
    EXPECT_EQ(socket->sent, "HTTP/1.1");
    EXPECT_EQ(closed, 0) << "bytes are still waiting";

    socket->makeRoom(100);
    EXPECT_EQ(socket->sent, "HTTP/1.1 200 OK");
    EXPECT_EQ(buffered->bytesToWrite(), 0);
    EXPECT_EQ(closed, 1);
    socket->makeRoom(1);
    EXPECT_EQ(closed, 1) << "told once";
}

TEST_F(BufferedSocketTest, HandsOnArrivalsUntilClosingAndTellsOfThePeerClosing)
{
    socket->arrive("GET / ");
    socket->arrive("HTTP/1.1\r\n");
    // Arrivals are handed on through the event loop, not inside arrive(), so the test polls.
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 16; }, 2000));
    EXPECT_EQ(received, "GET / HTTP/1.1\r\n");

    // Once closing, later arrivals are dropped, and the peer's close is still reported exactly
    // once.
    buffered->closeAfterSend();
    socket->arrive("more");
    socket->closeFromPeer();
    ASSERT_TRUE(processEventsUntil([&] { return closed > 0; }, 2000));
    EXPECT_EQ(received, "GET / HTTP/1.1\r\n") << "nothing is handed on once closing";
    EXPECT_EQ(closed, 1);
}

TEST_F(BufferedSocketTest, AFailedSendIsToldFromTheEventLoopNotFromTheWrite)
{
    socket->broken = true;
    buffered->write("data: {}\n\n");
    EXPECT_EQ(closed, 0) << "the writer's caller may not be ready for the end";
    EXPECT_TRUE(socket->watching);
    // The failed send is reported only on this writable event. A later write adds no second
    // report.
    socket->makeRoom(0);  // the socket's next writable event
    EXPECT_EQ(closed, 1);
    buffered->write("data: {}\n\n");
    EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace korvane::test
