// Traces: the line each frame or packet becomes, what the links report (sent and
// received, frames and packets, with the clock's time and the link's name), and
// the file writer's one flushed line per record, and its first failure, reported once.

#include "core/link/Envelope.h"
#include "core/link/SerialLink.h"
#include "core/link/TcpLink.h"
#include "core/link/TraceFileWriter.h"
#include "support/core/FakeTransports.h"
#include "support/core/FaultyFileSystem.h"
#include "support/core/LinkEvents.h"
#include "support/core/ManualClock.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvane::test {
namespace {

// Formats each record with traceLine as it arrives, so the tests compare finished text lines in
// the order the link reported them.
class RecordingSink final : public TraceSink {
public:
    void record(const TraceRecord& r) override { lines.push_back(traceLine(r).toStdString()); }
    std::vector<std::string> lines;
};

QByteArray bytes(const std::string& text)
{
    // The explicit size keeps embedded zero bytes, such as the 0x00 in the packet case. A length
    // taken up to the first NUL would cut them off.
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

TEST(Trace, ARecordIsOneLineOfTimeDirectionLinkAndBytes)
{
    struct Case {
        TraceRecord record;
        const char* line;
    };
    // The first field is in units of a billionth of a second and is written as seconds with six
    // decimals. So 1234030000000 becomes 1234.030000, and 5000001 becomes 0.005000, its last digit
    // falling below the sixth decimal. Frames are escaped: CR and LF become backslash-r and
    // backslash-n, a backslash is doubled, and other unprintable bytes become backslash-x with two
    // hex digits. Packets become plain lowercase hex.
    const Case cases[] = {
        {{1234030000000, TraceDirection::Sent, "tcp 127.0.0.1:7", TraceKind::Frame, bytes("S00OPMR000\r\n")},
         "1234.030000 send tcp 127.0.0.1:7 frame S00OPMR000\\r\\n"},
        {{5000001, TraceDirection::Received, "usb /dev/hidraw2", TraceKind::Packet, bytes(std::string("\x0c\x10\xff\x00", 4))},
         "0.005000 recv usb /dev/hidraw2 packet 0c10ff00"},
        {{0, TraceDirection::Received, "serial /dev/ttyUSB0", TraceKind::Frame, bytes(std::string("a\\b\x01\xff", 5))},
         "0.000000 recv serial /dev/ttyUSB0 frame a\\\\b\\x01\\xff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(traceLine(c.record).toStdString(), c.line);
}

TEST(Trace, TheTcpLinkTracesFramesAndPacketsBothWays)
{
    ManualClock clock;
    // The clock never advances in this test, so every line shows its 7000 ms as 7.000000.
    clock.nowMs = 7000;
    FakeTransports transports;
    TcpLink link({LinkKind::Tcp, QStringLiteral("127.0.0.1"), 7}, transports, clock);
    RecordingSink sink;
    link.setTraceSink(&sink);
    LinkEvents seen(link);
    link.open();
    transports.tcp->finishConnect();

    link.sendFrame(makeFrame("S00OPMR000"));
    Envelope packet;
    packet.fill(0xAB);
    // The packet is 512 bytes: 0x01, then 511 bytes of 0xAB, which the expected hex below
    // rebuilds.
    packet[0] = 0x01;
    link.sendPacket(packet);
    const Envelope reply = commandEnvelope(makeFrame("S00OPM+001"));
    transports.tcp->arrive(std::string(reply.begin(), reply.end()));
    // Bytes that are not a command envelope are traced as a received packet of just the nine bytes
    // that came in, not the whole receive buffer.
    transports.tcp->arrive(std::string("\xFF\xFF\xFF\xFF\x11\x00\x00\x00\x01", 9));
    ASSERT_TRUE(processEventsUntil([&] { return seen.receptions.size() == 2; }));

    ASSERT_EQ(sink.lines.size(), 4u);
    // A sent frame is traced as its frame text, without the envelope around it.
    EXPECT_EQ(sink.lines[0], "7.000000 send tcp 127.0.0.1:7 frame S00OPMR000\\r\\n");
    std::string packetHex = "01";
    for (int i = 1; i < 512; ++i)
        packetHex += "ab";
    EXPECT_EQ(sink.lines[1], "7.000000 send tcp 127.0.0.1:7 packet " + packetHex);
    // The received command envelope is traced as the frame it carries.
    EXPECT_EQ(sink.lines[2], "7.000000 recv tcp 127.0.0.1:7 frame S00OPM+001\\r\\n");
    EXPECT_EQ(sink.lines[3], "7.000000 recv tcp 127.0.0.1:7 packet ffffffff1100000001");
}

TEST(Trace, TheSerialLinkTracesWhatItWritesAndReads)
{
    ManualClock clock;
    auto fake = std::make_unique<FakeSerialPort>();
    FakeSerialPort& port = *fake;
    SerialLink link({LinkKind::Serial, QStringLiteral("/dev/ttyS1"), 7}, std::move(fake), clock);
    RecordingSink sink;
    link.setTraceSink(&sink);
    link.open();
    // The frame is sent only after the clock has moved on by SettleMs.
    clock.advance(SerialLink::SettleMs);
    link.sendFrame(makeFrame("S00MDNR001"));
    port.receive("S00MDN+403\r\n");
    // Clearing the sink stops tracing, so the second send adds no line.
    link.setTraceSink(nullptr);
    link.sendFrame(makeFrame("S00MDNR001"));

    EXPECT_EQ(sink.lines, (std::vector<std::string>{"1.100000 send serial /dev/ttyS1 frame S00MDNR001\\r\\n",
                                                    "1.100000 recv serial /dev/ttyS1 frame S00MDN+403\\r\\n"}));
}

TEST(Trace, TheFileWriterWritesOneLinePerRecordAtOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("trace.txt"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier run\n");
    }
    TraceFileWriter writer(path);
    ASSERT_TRUE(writer.isOpen());
    writer.record({1000, TraceDirection::Sent, "tcp 127.0.0.1:7", TraceKind::Frame, bytes("S00OPMR000\r\n")});
    writer.record({2000, TraceDirection::Received, "tcp 127.0.0.1:7", TraceKind::Packet, bytes("\x01")});

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The earlier run's line is gone, so the writer starts the file empty. Both lines can already
    // be read through a separate QFile while the writer is still open, so each record reaches the
    // file at once.
    EXPECT_EQ(file.readAll().toStdString(),
              "0.000001 send tcp 127.0.0.1:7 frame S00OPMR000\\r\\n\n"
              "0.000002 recv tcp 127.0.0.1:7 packet 01\n");

    // A path in a missing folder fails when the writer is built: isOpen is false and errorString
    // holds the system's message.
    TraceFileWriter nowhere(folder.filePath(QStringLiteral("missing/trace.txt")));
    EXPECT_FALSE(nowhere.isOpen());
    EXPECT_EQ(nowhere.errorString(), QStringLiteral("No such file or directory"));
}

// A line that cannot be written (a full disk) ends the trace: the owner hears of it
// once, nothing more is written, and the end reports it too.
TEST(Trace, TheFileWriterReportsItsFirstFailureOnceAndStopsThere)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("trace.txt"));
    FaultyFileSystem disk;
    TraceFileWriter writer(path, disk);
    ASSERT_TRUE(writer.isOpen());
    std::vector<QString> reported;
    writer.onFailure([&](const QString& message) { reported.push_back(message); });
    // The second write call fails with ENOSPC, so only the first record reaches the file.
    disk.failAt(FaultyFileSystem::Step::Write, ENOSPC, 2);

    for (int i = 0; i < 4; ++i)
        writer.record({1000, TraceDirection::Sent, "tcp 127.0.0.1:7", TraceKind::Frame, bytes("S00OPMR000\r\n")});
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(reported, std::vector<QString>{QStringLiteral("No space left on device")});
    // The count stays at 2 because records three and four are never attempted after the failure.
    EXPECT_EQ(disk.calls(FaultyFileSystem::Step::Write), 2);
    // finish returns false for a writer that has already failed, and the failure is not reported a
    // second time.
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(reported.size(), 1u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), "0.000001 send tcp 127.0.0.1:7 frame S00OPMR000\\r\\n\n");

    // A failure that shows only when the trace is put onto the disk at the end.
    FaultyFileSystem lateDisk;
    // Only the sync step fails, so the record itself is written and the failure shows only at
    // finish.
    lateDisk.failAt(FaultyFileSystem::Step::Sync, EIO);
    TraceFileWriter late(folder.filePath(QStringLiteral("late.txt")), lateDisk);
    late.onFailure([&](const QString& message) { reported.push_back(message); });
    late.record({1000, TraceDirection::Sent, "tcp 127.0.0.1:7", TraceKind::Frame, bytes("S00OPMR000\r\n")});
    EXPECT_FALSE(late.finish());
    EXPECT_EQ(late.errorString(), QStringLiteral("Input/output error"));
    // The count reaches 2 because late's callback pushes into the same reported vector, one
    // message from each writer.
    EXPECT_EQ(reported.size(), 2u);
}

}  // namespace
}  // namespace korvane::test
