// Firmware downloads against the simulator over TCP loopback, and over USB where
// /dev/uhid exists: the packets the processor receives, the image it collects, and
// how the tool ends each flow.

#include "SimulatorFixture.h"
#include "core/device/Processor.h"
#include "procsim/Uhid.h"
#include "support/core/FirmwareImages.h"
#include "support/core/TestFiles.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

using namespace korvane;
using namespace korvane::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t FinishCode = 0x12345678;
constexpr std::uint32_t ProbeCode = 144;
std::uint32_t le32(const procsim::Envelope& raw, int offset)
{
    return std::uint32_t(raw[offset]) | std::uint32_t(raw[offset + 1]) << 8 | std::uint32_t(raw[offset + 2]) << 16 |
           std::uint32_t(raw[offset + 3]) << 24;
}

QString hex4(std::uint32_t value)
{
    return QStringLiteral("%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

// The packet codes of one flow.
struct Flow {
    std::uint32_t start, data, end;
    bool commit;  // the standard flow commits before it finishes
};
constexpr Flow Standard{17, 18, 19, true};
constexpr Flow Prefix{21, 22, 23, false};
constexpr Flow LargeImage{145, 146, 147, false};

// The codes the processor receives in a successful download of `size` bytes.
std::vector<std::uint32_t> successCodes(const Flow& flow, std::size_t size, int probes = 0)
{
    std::vector<std::uint32_t> codes(static_cast<std::size_t>(probes), ProbeCode);
    codes.push_back(flow.start);
    codes.insert(codes.end(), (size + 255) / 256, flow.data);
    codes.push_back(flow.end);
    if (flow.commit)
        codes.push_back(20);
    codes.push_back(FinishCode);
    return codes;
}

class FirmwareE2e : public SimulatorFixture {
protected:
    // Simulator and window up, TCP link open and the model query answered, so no
    // reply to it can reach the download.
    void connect()
    {
        startTcp();
        connectAndQuery();
        ASSERT_TRUE(w->processor().canStart(Processor::Operation::Download));
    }

    QString writeFile(const QString& name, const Bytes& bytes) { return writeTestFile(dir.filePath(name), bytes); }
    // "..." answered with the file, then Start.
    void chooseAndStart(const QString& path)
    {
        w->dialogs.fileAnswers.push_back(path);
        w->ui().chooseFirmwareButton->click();
        w->ui().startButton->click();
    }
    // The processor has received count packets; the window keeps running meanwhile.
    bool packetsArrived(std::size_t count)
    {
        return until([&] { return sim.packets().size() >= count; });
    }
    bool downloadEnded(int timeoutMs = 5000)
    {
        return until([&] { return !w->processor().download().isRunning(); }, timeoutMs);
    }

    // Start sends the whole 1000-byte image in the standard flow and reports success.
    void expectStartDownloadsInTheStandardFlow(const Bytes& image)
    {
        w->ui().startButton->click();
        ASSERT_TRUE(downloadEnded());
        ASSERT_TRUE(sim.waitForPackets(successCodes(Standard, 1000).size()));
        EXPECT_EQ(codes(), successCodes(Standard, 1000));
        EXPECT_EQ(sim.image(), image);
        EXPECT_EQ(messages(), (std::vector<ShownMessage>{{ShownMessage::Information, "Process Done!! [ 0s ]"}}));
    }

    std::vector<std::uint32_t> codes() const
    {
        std::vector<std::uint32_t> result;
        for (const auto& packet : sim.packets())
            result.push_back(packet.code);
        return result;
    }
    // Packets the processor received with this code.
    std::vector<procsim::PacketRecord> packetsWith(std::uint32_t code) const
    {
        auto all = sim.packets();
        std::vector<procsim::PacketRecord> result;
        std::copy_if(all.begin(), all.end(), std::back_inserter(result), [&](const auto& p) { return p.code == code; });
        return result;
    }
    const std::vector<ShownMessage>& messages() const { return w->dialogs.messages; }
    // Whether a packet waits for its answer (5 s, or 30 s after the last data block).
    bool answerAwaited() { return w->clock.armedFor(5000) || w->clock.armedFor(30000); }
    std::int32_t downloadState() { return w->processor().download().state(); }

    // After a successful TCP download the link is closed and Start shows its caption.
    void expectLinkClosedAfterSuccess()
    {
        EXPECT_FALSE(linkOpen());
        EXPECT_EQ(w->ui().connectButton->text(), QStringLiteral("Connect"));
        EXPECT_EQ(w->ui().startButton->text(), QStringLiteral("Start"));
        EXPECT_EQ(w->ui().downloadPercentLabel->text(), QStringLiteral("100 %"));
        EXPECT_EQ(w->ui().downloadBar->value(), w->ui().downloadBar->maximum());
        EXPECT_FALSE(answerAwaited());
        EXPECT_TRUE(sim.waitForDisconnections(1));
    }
    // After a successful USB download the link stays open.
    void expectLinkOpenAfterSuccess()
    {
        EXPECT_TRUE(linkOpen());
        EXPECT_EQ(w->ui().connectButton->text(), QStringLiteral("Close"));
        EXPECT_EQ(w->ui().startButton->text(), QStringLiteral("Start"));
        EXPECT_EQ(w->ui().downloadPercentLabel->text(), QStringLiteral("100 %"));
        EXPECT_FALSE(answerAwaited());
    }

    QTemporaryDir dir;
};

// ---- Successful downloads in the standard and prefix flows, over each link ----

struct FlowCase {
    SimLink link;
    const char* fileName;
    std::size_t size;
    Flow flow;
};

void PrintTo(const FlowCase& c, std::ostream* os)
{
    *os << simLinkName(c.link) << ", " << c.fileName << ", " << c.size << " bytes";
}

class SuccessfulDownload : public FirmwareE2e, public ::testing::WithParamInterface<FlowCase> {
protected:
    void SetUp() override
    {
        if (GetParam().link == SimLink::Usb)
            SKIP_WITHOUT_UHID();
    }
};

// The processor collects the image; then a TCP link is closed, while a USB link
// stays open for the processor's restart.
TEST_P(SuccessfulDownload, ProcessorGetsTheImageAndATcpLinkCloses)
{
    const auto& c = GetParam();
    const Bytes image = patternImage(c.size);
    const std::uint32_t sum = byteSum(image);
    // The processor reports 16 bits; the compare must ignore the sum's upper half.
    ASSERT_GT(sum, 0xFFFFu);
    if (c.link == SimLink::Usb) {
        // Reports that carry whole envelopes, as download packets need.
        startUsb(procsim::kEnvelopeSize);
        ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Usb));
        sim.clearRecords();
    } else {
        connect();
    }

    chooseAndStart(writeFile(QString::fromLatin1(c.fileName), image));
    ASSERT_TRUE(downloadEnded(30000));
    const auto expected = successCodes(c.flow, c.size);
    ASSERT_TRUE(sim.waitForPackets(expected.size()));

    EXPECT_EQ(codes(), expected);
    EXPECT_EQ(sim.image(), image);
    EXPECT_EQ(messages(), (std::vector<ShownMessage>{{ShownMessage::Information, "Process Done!! [ 0s ]"}}));

    // Start and end carry the size, data packets their block offsets behind the marker.
    for (const auto code : {c.flow.start, c.flow.end}) {
        const auto packets = packetsWith(code);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].value, c.size) << "packet " << code;
    }
    const auto data = packetsWith(c.flow.data);
    for (std::size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(data[i].value, i * 256) << "data packet " << i;
        EXPECT_TRUE(data[i].marker) << "data packet " << i;
    }
    // A short last block fills only its part of the data field; the rest still
    // holds the previous block's bytes.
    const std::size_t tail = c.size % 256;
    if (tail != 0 && data.size() >= 2) {
        const auto& last = data.back().raw;
        const std::size_t previous = c.size - tail - 256;
        EXPECT_TRUE(std::equal(last.begin() + 12, last.begin() + 12 + tail, image.begin() + c.size - tail));
        EXPECT_TRUE(std::equal(last.begin() + 12 + tail, last.begin() + 268, image.begin() + previous + tail));
    }
    if (c.flow.commit) {
        const auto commit = packetsWith(20);
        ASSERT_EQ(commit.size(), 1u);
        EXPECT_EQ(commit[0].value, c.size);
        EXPECT_EQ(le32(commit[0].raw, 12), sum);
    }

    if (c.link == SimLink::Usb) {
        expectLinkOpenAfterSuccess();
    } else {
        expectLinkClosedAfterSuccess();
        EXPECT_FALSE(w->ui().startButton->isEnabled());  // until a link opens again
    }
}

INSTANTIATE_TEST_SUITE_P(
    E2e, SuccessfulDownload,
    ::testing::Values(FlowCase{SimLink::Tcp, "image.bin", 1000, Standard},  // 17, data at 0/256/512/768, 19, 20, finish
                      FlowCase{SimLink::Tcp, "exact.bin", 512, Standard},   // two data packets, then the end packet
                      FlowCase{SimLink::Tcp, "kt5vbl_main.bin", 1000, Prefix},
                      FlowCase{SimLink::Tcp, "KT5VBL.bin", 1000, Standard},  // no underscore: not the prefix flow
                      FlowCase{SimLink::Usb, "image.bin", 1000, Standard}),
    [](const ::testing::TestParamInfo<FlowCase>& info) {
        std::string name = info.param.fileName;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return simLinkName(info.param.link) + "_" + name + "_" + std::to_string(info.param.size);
    });

// ---- Large-image flow ----

TEST_F(FirmwareE2e, LargeImageFindsTheBoardsOnTheSixthProbeAndChecksTheirChecksums)
{
    sim.setProbeZeros(5);
    sim.setBoardMask(3);
    // Checksums 3 and 4 are wrong, but board mask 3 asks for 1 and 2 only.
    sim.setWrongChecksums(0b1100);
    const Bytes image = patternImage(LargeImageSize);
    connect();
    const std::size_t starts = w->clock.starts.size();

    chooseAndStart(writeFile(QStringLiteral("main.bin"), image));
    ASSERT_TRUE(downloadEnded(60000));
    const auto expected = successCodes(LargeImage, LargeImageSize, 6);
    ASSERT_TRUE(sim.waitForPackets(expected.size()));

    EXPECT_EQ(codes(), expected);
    EXPECT_EQ(sim.image(), image);
    // Five repeated probes, 300 ms apart on the clock: the elapsed time shown is 1 s.
    EXPECT_EQ(std::count(w->clock.starts.begin() + static_cast<std::ptrdiff_t>(starts), w->clock.starts.end(), 300), 5);
    EXPECT_EQ(messages(), (std::vector<ShownMessage>{{ShownMessage::Information, "Process Done!! [ 1s ]"}}));
    expectLinkClosedAfterSuccess();
    // The large-image flow enables Start again only while a link is open; the success
    // closed the TCP link, so Start waits for the next link.
    EXPECT_FALSE(w->ui().startButton->isEnabled());
}

TEST_F(FirmwareE2e, SixZeroProbeAnswersMeanNoBoard)
{
    sim.setProbeZeros(6);
    connect();

    chooseAndStart(writeFile(QStringLiteral("main.bin"), patternImage(LargeImageSize)));
    ASSERT_TRUE(downloadEnded());

    EXPECT_EQ(codes(), std::vector<std::uint32_t>(6, ProbeCode));
    EXPECT_EQ(messages(), (std::vector<ShownMessage>{{ShownMessage::Error, "Board not found!!"}}));
    EXPECT_EQ(w->ui().downloadBar->value(), w->ui().downloadBar->minimum());
    EXPECT_TRUE(w->ui().startButton->isEnabled());
    EXPECT_EQ(w->ui().startButton->text(), QStringLiteral("Start"));
    EXPECT_TRUE(linkOpen());
    EXPECT_FALSE(answerAwaited());
}

// ---- Failures ----

TEST_F(FirmwareE2e, WrongChecksumEndsTheDownloadAndKeepsTheLink)
{
    sim.setWrongChecksums(1);
    const Bytes image = patternImage(1000);
    const QString reported = hex4(byteSum(image) + 1);
    connect();

    // Both 16-bit flows, one after the other on the same link.
    for (const auto& [name, flow] : {std::pair{"image.bin", Standard}, std::pair{"kt5vbl_main.bin", Prefix}}) {
        SCOPED_TRACE(name);
        sim.clearRecords();
        w->dialogs.messages.clear();
        chooseAndStart(writeFile(QString::fromLatin1(name), image));
        ASSERT_TRUE(downloadEnded());

        const std::vector<std::uint32_t> expected{flow.start, flow.data, flow.data, flow.data, flow.data, flow.end};
        EXPECT_EQ(codes(), expected);  // neither commit nor finish
        EXPECT_EQ(messages(), (std::vector<ShownMessage>{{ShownMessage::Error, "Process Error!!" + reported}}));
        EXPECT_TRUE(linkOpen());
        EXPECT_TRUE(w->ui().startButton->isEnabled());
        EXPECT_EQ(w->ui().startButton->text(), QStringLiteral("Start"));
        EXPECT_FALSE(answerAwaited());
    }
    EXPECT_EQ(sim.disconnections(), 0);
}

TEST_F(FirmwareE2e, SilentProcessorTimesOutAndStartWorksAgain)
{
    const Bytes image = patternImage(1000);
    connect();
    sim.setPacketSilentAfter(3);  // start and two data blocks answered, the third not

    const QString path = writeFile(QStringLiteral("image.bin"), image);
    chooseAndStart(path);
    ASSERT_TRUE(packetsArrived(4));
    runEventLoopFor(50);
    // Still waiting for the answer to the third block.
    EXPECT_EQ(downloadState(), 202);
    EXPECT_TRUE(w->clock.armedFor(DownloadEngine::DataPacketTimeoutMs));
    EXPECT_EQ(w->ui().startButton->text(), QStringLiteral("Downloading"));
    EXPECT_FALSE(w->ui().startButton->isEnabled());
    EXPECT_TRUE(messages().empty());

    ASSERT_TRUE(w->clock.fireArmedFor(DownloadEngine::DataPacketTimeoutMs));
    EXPECT_EQ(downloadState(), 0);
    EXPECT_EQ(messages(), (std::vector<ShownMessage>{
                              {ShownMessage::Error, "Communication Error !!\nThe processor's firmware state is unknown; "
                                                    "the download can be started again."}}));
    EXPECT_TRUE(w->ui().startButton->isEnabled());
    EXPECT_EQ(w->ui().startButton->text(), QStringLiteral("Start"));
    EXPECT_TRUE(linkOpen());

    // The processor answers again: a new Start runs the whole download.
    sim.setPacketSilentAfter(-1);
    sim.clearRecords();
    w->dialogs.messages.clear();
    expectStartDownloadsInTheStandardFlow(image);
}

TEST_F(FirmwareE2e, ProcessorDroppingTheConnectionEndsTheDownloadAndTheLinkAtOnce)
{
    const Bytes image = patternImage(1000);
    connect();
    sim.setPacketSilentAfter(2);

    chooseAndStart(writeFile(QStringLiteral("image.bin"), image));
    ASSERT_TRUE(packetsArrived(3));
    sim.closeClient();

    // The link notices the close: the download ends with it, and one message says why.
    ASSERT_TRUE(until([&] { return !linkOpen(); }));
    EXPECT_EQ(downloadState(), 0);
    EXPECT_FALSE(w->clock.armedFor(DownloadEngine::DataPacketTimeoutMs));
    runEventLoopFor(50);
    EXPECT_EQ(messages(), (std::vector<ShownMessage>{{ShownMessage::Error, "The processor closed the connection."}}));
    EXPECT_EQ(w->ui().startButton->text(), QStringLiteral("Start"));
    EXPECT_FALSE(w->ui().startButton->isEnabled());

    // The user opens a new link; the next download succeeds.
    sim.setPacketSilentAfter(-1);
    sim.clearRecords();
    w->dialogs.messages.clear();
    connectAndQuery();
    ASSERT_TRUE(w->ui().startButton->isEnabled());
    sim.clearRecords();
    expectStartDownloadsInTheStandardFlow(image);
}

TEST_F(FirmwareE2e, UserClosingTheLinkMidDownloadEndsIt)
{
    // 512 blocks keep the exchange running while the link is closed under it.
    connect();
    chooseAndStart(writeFile(QStringLiteral("image.bin"), patternImage(512 * 256)));
    ASSERT_TRUE(until([&] { return sim.packets().size() >= 50; }));
    ASSERT_NE(downloadState(), 0) << "the download ended before the link was closed";

    w->ui().connectButton->click();
    EXPECT_EQ(downloadState(), 0);
    EXPECT_FALSE(linkOpen());
    EXPECT_EQ(w->ui().connectButton->text(), QStringLiteral("Connect"));
    EXPECT_EQ(w->ui().startButton->text(), QStringLiteral("Start"));
    EXPECT_FALSE(w->ui().startButton->isEnabled());
    EXPECT_FALSE(answerAwaited());
    ASSERT_TRUE(sim.waitForDisconnections(1));

    // An answer the reader took in before the close does not restart the download.
    QCoreApplication::processEvents();
    EXPECT_EQ(downloadState(), 0);
    EXPECT_TRUE(messages().empty());
    const auto received = codes();
    EXPECT_EQ(received.back(), Standard.data);  // neither end nor finish was sent
    EXPECT_LT(received.size(), successCodes(Standard, 512 * 256).size());
}

// ---- Over USB ----

class FirmwareOverUsb : public FirmwareE2e {
protected:
    void SetUp() override { SKIP_WITHOUT_UHID(); }

    // The simulator as a virtual device whose reports carry whole envelopes, as
    // download packets need; link open and the model query answered.
    void openUsbLink()
    {
        startUsb(procsim::kEnvelopeSize);
        ASSERT_NO_FATAL_FAILURE(connectAndQuery(SimLink::Usb));
        ASSERT_TRUE(w->processor().canStart(Processor::Operation::Download));
    }
};

TEST_F(FirmwareOverUsb, LargeImageDownloadGoesOnWhileAnotherDeviceComesAndGoes)
{
    const Bytes image = patternImage(LargeImageSize);
    ASSERT_NO_FATAL_FAILURE(openUsbLink());
    sim.clearRecords();
    constexpr std::uint16_t MouseVendor = 0x093A, MouseProduct = 0x2510;
    auto& hid = w->hid();
    NotificationCounter notifications(hid, [&] { return listed(hid, MouseVendor, MouseProduct); });
    // The processor holds its answers while the other device comes and while it
    // goes, so that each notification meets the download running; one answer in
    // between keeps the download's time-out away.
    sim.setPacketSilentAfter(50);
    chooseAndStart(writeFile(QStringLiteral("main.bin"), image));
    ASSERT_TRUE(packetsArrived(51));
    int beforeRemoval = 0;
    {
        // A mouse or a keyboard plugged in and out in the middle of the download.
        procsim::IdleUhidDevice other({"another vendor's device", MouseVendor, MouseProduct, 8});
        ASSERT_TRUE(until([&] { return notifications.matched >= 1; }, 4000)) << "arrival not seen";
        EXPECT_NE(downloadState(), 0);
        ASSERT_EQ(sim.releaseWithheld(), 1);
        ASSERT_TRUE(packetsArrived(52));
        beforeRemoval = notifications.count;
    }
    ASSERT_TRUE(until([&] { return notifications.count > beforeRemoval; }, 4000)) << "removal not seen";
    EXPECT_NE(downloadState(), 0);
    EXPECT_TRUE(linkOpen());
    sim.setPacketSilentAfter(-1);
    ASSERT_EQ(sim.releaseWithheld(), 1);

    ASSERT_TRUE(downloadEnded(120000));
    const auto expected = successCodes(LargeImage, LargeImageSize, 1);
    ASSERT_TRUE(sim.waitForPackets(expected.size()));
    EXPECT_EQ(codes(), expected);
    EXPECT_EQ(sim.image(), image);
    EXPECT_EQ(messages(), (std::vector<ShownMessage>{{ShownMessage::Information, "Process Done!! [ 0s ]"}}));
    expectLinkOpenAfterSuccess();
}

}  // namespace
