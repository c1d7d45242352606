// Traces: the line each frame or packet becomes, what the links report (sent and
// received, frames and packets, with the clock's time and the link's name), and
// the file writer's one flushed line per record.

#include "core/link/Envelope.h"
#include "core/link/SerialLink.h"
#include "core/link/TcpLink.h"
#include "core/link/TraceFileWriter.h"
#include "support/FakeTransports.h"
#include "support/LinkEvents.h"
#include "support/ManualClock.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvane::test {
namespace {

class RecordingSink final : public TraceSink {
public:
    void record(const TraceRecord& r) override { lines.push_back(traceLine(r).toStdString()); }
    std::vector<std::string> lines;
};

QByteArray bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

TEST(Trace, ARecordIsOneLineOfTimeDirectionLinkAndBytes)
{
    struct Case {
        TraceRecord record;
        const char* line;
    };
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
    packet[0] = 0x01;
    link.sendPacket(packet);
    const Envelope reply = commandEnvelope(makeFrame("S00OPM+001"));
    transports.tcp->arrive(std::string(reply.begin(), reply.end()));
    transports.tcp->arrive(std::string("\xFF\xFF\xFF\xFF\x11\x00\x00\x00\x01", 9));
    ASSERT_TRUE(processEventsUntil([&] { return seen.receptions.size() == 2; }));

    ASSERT_EQ(sink.lines.size(), 4u);
    EXPECT_EQ(sink.lines[0], "7.000000 send tcp 127.0.0.1:7 frame S00OPMR000\\r\\n");
    std::string packetHex = "01";
    for (int i = 1; i < 512; ++i)
        packetHex += "ab";
    EXPECT_EQ(sink.lines[1], "7.000000 send tcp 127.0.0.1:7 packet " + packetHex);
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
    clock.advance(SerialLink::SettleMs);
    link.sendFrame(makeFrame("S00MDNR001"));
    port.receive("S00MDN+403\r\n");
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
    EXPECT_EQ(file.readAll().toStdString(),
              "0.000001 send tcp 127.0.0.1:7 frame S00OPMR000\\r\\n\n"
              "0.000002 recv tcp 127.0.0.1:7 packet 01\n");

    TraceFileWriter nowhere(folder.filePath(QStringLiteral("missing/trace.txt")));
    EXPECT_FALSE(nowhere.isOpen());
}

}  // namespace
}  // namespace korvane::test
