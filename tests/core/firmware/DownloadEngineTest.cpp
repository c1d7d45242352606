// The download engine over a fake link and a manual clock: the packets of the three
// flows byte for byte and in order, the checks that end them, the board probes and
// their pauses, the time-outs, and what a closing link does before and after success.

#include "core/firmware/DownloadEngine.h"
#include "support/core/FakeDeviceLink.h"
#include "support/core/FirmwareAnswerer.h"
#include "support/core/FirmwareImages.h"
#include "support/core/ManualClock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace korvane::test {
namespace {

namespace code = firmware::code;
using firmware::DownloadFlow;
using Bytes = std::vector<std::uint8_t>;

// Wraps the bytes in a shared, const FirmwareImage. The name defaults to "main.bin", and the
// prefix-flow tests pass PrefixImageName instead.
std::shared_ptr<const FirmwareImage> makeImage(Bytes bytes, const char* name = "main.bin")
{
    return std::make_shared<const FirmwareImage>(QString::fromLatin1(name), std::move(bytes));
}

// Reads the 32-bit word at a byte offset of a sent packet through firmware::getU32, so the byte
// order is whatever that function uses.
std::uint32_t u32(const Envelope& packet, int offset)
{
    return firmware::getU32(packet.data(), offset);
}

// Copies count bytes starting at offset. The caller keeps offset + count within the packet, and
// each use here stays within the first 512 bytes.
Bytes range(const Envelope& packet, int offset, int count)
{
    return Bytes(packet.begin() + offset, packet.begin() + offset + count);
}

class DownloadEngineTest : public ::testing::Test {
protected:
    // The link is opened and its opening completed before any test runs, because start() answers
    // NoLink on a link that is not open.
    DownloadEngineTest()
    {
        link.open();
        link.finishOpening();
        // As the processor's owner routes receptions while a download runs.
        QObject::connect(&link, &DeviceLink::received, &engine, &DownloadEngine::receptionArrived);
        // Every progress report and every result is kept in order, so a test can check the whole
        // sequence afterwards.
        QObject::connect(&engine, &DownloadEngine::progressChanged,
                         [this](const DownloadProgress& p) { progress.push_back(p); });
        QObject::connect(&engine, &DownloadEngine::finished, [this](const DownloadResult& r) {
            results.push_back(r);
            // The packet count at the moment of the result shows whether the finish packet had
            // already gone out when finished was emitted.
            packetsAtResult = link.packets.size();
            // onFinished runs inside the finished signal, so a test can close or lose the link at
            // exactly that point.
            if (onFinished)
                onFinished();
        });
    }

    // A fatal assertion in this helper returns only from the helper. A refused start therefore
    // marks the test failed, but the test body still runs on.
    void start(std::shared_ptr<const FirmwareImage> image, DownloadFlow flow)
    {
        ASSERT_EQ(engine.start(std::move(image), flow), DownloadEngine::Start::Started);
    }
    // The processor's answer to the last packet, with these words from offset 8.
    void answer(const AnswerWords& words = {}) { processorSide.answer(words); }
    // Empty answers until a packet with this code has been sent.
    void answerUntil(std::uint32_t packetCode) { processorSide.answerUntil(packetCode); }
    // The code word of each sent packet, in sending order, so whole flows can be compared at once.
    std::vector<std::uint32_t> codes() const
    {
        std::vector<std::uint32_t> result;
        for (const auto& p : link.packets)
            result.push_back(u32(p, firmware::CodeOffset));
        return result;
    }
    // 0 stands for "nothing sent yet". processorSide calls this to learn which packet it is
    // answering.
    std::uint32_t lastCode() const
    {
        return link.packets.empty() ? 0 : u32(link.packets.back(), firmware::CodeOffset);
    }

    // Members are built in declaration order. The clock exists before the link and engine that
    // take it, and the link exists before the engine and processorSide that use it.
    ManualClock clock;
    FakeDeviceLink link{LinkKind::Tcp, &clock};
    DownloadEngine engine{clock, link};
    std::vector<DownloadProgress> progress;
    std::vector<DownloadResult> results;
    std::size_t packetsAtResult = 0;
    std::function<void()> onFinished;
    // The answerer hands its envelopes to link.envelope and asks lastCode which packet it is
    // answering.
    FirmwareAnswerer processorSide{[this](const AnswerEnvelope& e) { link.envelope(e); },
                                   [this] { return lastCode(); }};
};

// ---- The packets of each flow ----

TEST_F(DownloadEngineTest, StandardFlowSendsEveryPacketOfA1000ByteImage)
{
    // 1000 bytes make four blocks: three of 256 bytes at offsets 0, 256 and 512, and a last one of
    // 232 bytes at 768.
    const Bytes image = patternImage(1000);
    const std::uint32_t sum = byteSum(image);
    // Whoever hears of the success may close the link, as the window does over TCP.
    onFinished = [this] { link.close(); };

    start(makeImage(image), DownloadFlow::Standard);
    EXPECT_TRUE(engine.isRunning());
    // Each answer comes within its packet's time-out; 37.8 s in all.
    for (int block = 0; block < 4; ++block) {
        // The four answers in this loop go to the start packet and to data blocks 0, 1 and 2. Each
        // answer makes the engine send the next packet.
        clock.advance(4500);
        answer();
    }
    clock.advance(4500);
    answer();  // -> end packet
    clock.advance(4500);
    // Only the low 16 bits of the byte sum are reported back, yet the commit packet below carries
    // all 32 bits.
    answer({sum & 0xFFFF});  // -> commit packet
    // No result comes until the commit packet has been answered.
    EXPECT_TRUE(results.empty());
    // 10.8 s stays under the 30 s time-out of the commit packet.
    clock.advance(10800);
    answer();  // -> finish

    const auto& sent = link.packets;
    ASSERT_EQ(codes(), (std::vector<std::uint32_t>{code::StandardStart, code::StandardData, code::StandardData,
                                                   code::StandardData, code::StandardData, code::StandardEnd,
                                                   code::StandardCommit, code::Finish}));
    // Start: the size; the bytes no packet set yet are 0xFF.
    EXPECT_EQ(u32(sent[0], firmware::ValueOffset), 1000u);
    EXPECT_EQ(range(sent[0], 0, 4), Bytes(4, 0xFF));
    // Bytes 12 to 511 are the data area, and at the start of a download no packet has set them
    // yet.
    EXPECT_EQ(range(sent[0], 12, 500), Bytes(500, 0xFF));
    // Data: FF marker, block offset, the image bytes; the last block carries 232
    // bytes and keeps the rest of the previous block.
    for (int block = 0; block < 4; ++block) {
        const Envelope& p = sent[static_cast<std::size_t>(1 + block)];
        EXPECT_EQ(range(p, 0, 4), Bytes(4, 0xFF));
        EXPECT_EQ(u32(p, firmware::ValueOffset), 256u * static_cast<unsigned>(block));
        const int count = block < 3 ? 256 : 232;
        EXPECT_EQ(range(p, 12, count), Bytes(image.begin() + 256 * block, image.begin() + 256 * block + count));
    }
    // Bytes 244 to 267 of the last data packet lie past its 232 image bytes. They still hold what
    // block 2 put there, which is image bytes 744 to 767.
    EXPECT_EQ(range(sent[4], 12 + 232, 24), range(sent[3], 12 + 232, 24));
    // End and commit: the size, the byte sum; the marker and data stay from before.
    EXPECT_EQ(u32(sent[5], firmware::ValueOffset), 1000u);
    // The end packet sends the last block's 256 data bytes again, unchanged.
    EXPECT_EQ(range(sent[5], 12, 256), range(sent[4], 12, 256));
    EXPECT_EQ(u32(sent[6], firmware::ValueOffset), 1000u);
    // Offset 12 of the commit packet carries the full 32-bit byte sum.
    EXPECT_EQ(u32(sent[6], 12), sum);
    // Finish: only the code changes.
    EXPECT_EQ(range(sent[7], 8, 504), range(sent[6], 8, 504));

    // The link that onFinished closes adds no second result and does not turn the success into a
    // cancellation.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, DownloadOutcome::Succeeded);
    // 37.8 s is reported as 37, so the seconds are cut, not rounded.
    EXPECT_EQ(results[0].seconds, 37u);
    EXPECT_EQ(results[0].text(), QStringLiteral("Process Done!! [ 37s ]"));
    EXPECT_EQ(packetsAtResult, 8u);  // the finish packet went out first
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(clock.activeTimers(), 0);  // the finish packet waits for nothing

    // The bar: 0 at the start, each block's end, then full; range -100..1100.
    std::vector<std::int64_t> positions;
    std::vector<int> percents;
    for (const auto& p : progress) {
        EXPECT_EQ(p.minimum, -100);
        EXPECT_EQ(p.maximum, 1100);
        EXPECT_TRUE(p.showsPercent);
        positions.push_back(p.position);
        percents.push_back(p.percent());
    }
    // Position 1000 is the whole image sent, and 1100, the top of the range, marks the finished
    // download.
    EXPECT_EQ(positions, (std::vector<std::int64_t>{0, 256, 512, 768, 1000, 1100}));
    // The percent is the position's share of the 1200-wide range, cut to a whole number. (0 + 100)
    // / 1200 gives 8, (256 + 100) / 1200 gives 29, and (1000 + 100) / 1200 gives 91.
    EXPECT_EQ(percents, (std::vector<int>{8, 29, 51, 72, 91, 100}));
}

// The end packet must follow the answer to the last data block for every image size: under one
// block, an exact multiple of 256, or one byte past it. 512 bytes make two blocks, and 513 make
// three, the third holding a single byte.
TEST_F(DownloadEngineTest, EndPacketFollowsTheAnswerToTheLastDataBlock)
{
    struct Case {
        std::size_t size;
        std::vector<std::uint32_t> offsets;
    };
    const Case cases[] = {
        {64, {0}},
        {512, {0, 256}},
        {513, {0, 256, 512}},
        {1000, {0, 256, 512, 768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        link.packets.clear();
        start(makeImage(patternImage(c.size)), DownloadFlow::Standard);
        // These answers go to the start packet and to every data block but the last, so the last
        // data block is still waiting.
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
            answer();
        EXPECT_EQ(lastCode(), code::StandardData);
        answer();
        // The packets are the start packet, one data packet per block, and the end packet.
        ASSERT_EQ(link.packets.size(), c.offsets.size() + 2);
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
            EXPECT_EQ(u32(link.packets[1 + i], firmware::ValueOffset), c.offsets[i]);
        EXPECT_EQ(lastCode(), code::StandardEnd);
        EXPECT_EQ(u32(link.packets.back(), firmware::ValueOffset), c.size);
        // cancel() ends the run, so the next case's start is not refused as busy.
        engine.cancel();
    }
}

// The processor reports a 16-bit checksum; only the lower half of the byte sum
// takes part. 70 000 bytes of FF sum to 0x01105E90.
TEST_F(DownloadEngineTest, SixteenBitChecksumDecidesTheStandardAndPrefixFlows)
{
    // Every case runs the same 70 000-byte image. 0xCDAB5E90 and 0x77775E90 match because only
    // their low half, 0x5E90, is compared, while 6699 does not match.
    const struct {
        DownloadFlow flow;
        std::uint32_t reported;  // the 32 bits at offset 8 of the answer
        std::vector<std::uint32_t> tail;  // the packets after the data blocks
    } cases[] = {
        {DownloadFlow::Standard, 0x5E90, {code::StandardEnd, code::StandardCommit, code::Finish}},
        {DownloadFlow::Standard, 0xCDAB5E90, {code::StandardEnd, code::StandardCommit, code::Finish}},
        {DownloadFlow::Standard, 6699, {code::StandardEnd}},
        {DownloadFlow::Prefix, 0x77775E90, {code::PrefixEnd, code::Finish}},
        {DownloadFlow::Prefix, 6699, {code::PrefixEnd}},
    };
    const auto image = makeImage(Bytes(70000, 0xFF));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        link.packets.clear();
        results.clear();
        progress.clear();
        // A case whose packet tail ends with Finish is one whose checksum matches.
        const bool matches = c.tail.back() == code::Finish;
        start(image, c.flow);
        // Every packet before the end packet is answered with empty words, and then the end packet
        // gets the reported value.
        answerUntil(c.tail.front());
        answer({c.reported});
        // When the checksum matches, the standard flow sends a commit packet. It must be answered
        // before the finish packet goes out and the result comes.
        if (lastCode() == code::StandardCommit)
            answer();

        const auto sent = codes();
        ASSERT_GE(sent.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::uint32_t>(sent.end() - static_cast<std::ptrdiff_t>(c.tail.size()), sent.end()),
                  c.tail);
        // The bar reaches 100 percent even when the checksum does not match.
        EXPECT_EQ(progress.back().percent(), 100);
        ASSERT_EQ(results.size(), 1u);
        if (matches) {
            EXPECT_EQ(results[0].outcome, DownloadOutcome::Succeeded);
        } else {
            EXPECT_EQ(results[0].outcome, DownloadOutcome::ChecksumMismatch);
            // 6699 is 0x1A2B, which is how the error text shows it. The expected checksum stays
            // the full 32-bit sum.
            EXPECT_EQ(results[0].reportedChecksum, 6699);
            EXPECT_EQ(results[0].expectedChecksum, 0x01105E90u);
            EXPECT_EQ(results[0].text(), QStringLiteral("Process Error!!1A2B"));
        }
        EXPECT_FALSE(engine.isRunning());
    }
}

// The prefix flow uses its own codes and has no commit packet. Once the 16-bit checksum matches,
// it goes from its end packet straight to Finish.
TEST_F(DownloadEngineTest, PrefixFlowSendsItsCodesAndNoCommit)
{
    const Bytes image = patternImage(1000);
    start(makeImage(image, PrefixImageName), DownloadFlow::Prefix);
    answerUntil(code::PrefixEnd);
    answer({byteSum(image) & 0xFFFF});

    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{code::PrefixStart, code::PrefixData, code::PrefixData,
                                                   code::PrefixData, code::PrefixData, code::PrefixEnd,
                                                   code::Finish}));
    EXPECT_EQ(u32(link.packets[0], firmware::ValueOffset), 1000u);
    // packets[4] is the last of the four data blocks, at offset 768.
    EXPECT_EQ(u32(link.packets[4], firmware::ValueOffset), 768u);
    EXPECT_EQ(u32(link.packets[5], firmware::ValueOffset), 1000u);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, DownloadOutcome::Succeeded);
}

// A 300-byte image is two blocks. The matching answer to the end packet brings the commit packet,
// and the next answer brings Finish.
TEST_F(DownloadEngineTest, BytesNoPacketSetsKeepWhatThisEnginesPreviousPacketLeft)
{
    const Bytes image = patternImage(300);
    start(makeImage(image), DownloadFlow::Standard);
    answerUntil(code::StandardEnd);
    answer({byteSum(image) & 0xFFFF});
    answer();
    ASSERT_EQ(lastCode(), code::Finish);
    const Envelope finish = link.packets.back();

    // A second download: its start packet changes only the code and the value.
    start(makeImage(patternImage(2000)), DownloadFlow::Prefix);
    const Envelope& next = link.packets.back();
    EXPECT_EQ(u32(next, firmware::CodeOffset), code::PrefixStart);
    EXPECT_EQ(u32(next, firmware::ValueOffset), 2000u);
    // The next download's start packet keeps the finish packet's marker bytes and data area, even
    // though both the flow and the image differ.
    EXPECT_EQ(range(next, 0, 4), range(finish, 0, 4));
    EXPECT_EQ(range(next, 12, 500), range(finish, 12, 500));
}

// ---- Large-image flow: board probes ----

class LargeImageTest : public DownloadEngineTest {
protected:
    // The large flow sends board probes first, not a start packet.
    void startLarge() { start(image, DownloadFlow::LargeImage); }

    const std::shared_ptr<const FirmwareImage> image = makeImage(patternImage(LargeImageSize));
    // The large flow compares this whole 32-bit checksum, not only its low half.
    const std::uint32_t sum = image->checksum();
};

TEST_F(LargeImageTest, ProbesArePaused300MsAndTheBoardMaskSelectsTheChecksums)
{
    startLarge();
    // Five probes are answered with zero. Each answer arrives 20 ms after its probe, and the next
    // probe follows 300 ms after the answer.
    for (int zero = 0; zero < 5; ++zero) {
        clock.advance(20);  // the processor takes its time to answer
        answer({0});
        EXPECT_EQ(link.packets.size(), static_cast<std::size_t>(zero + 1));  // nothing during the pause
        clock.advance(300);
    }
    EXPECT_EQ(codes(), std::vector<std::uint32_t>(6, code::BoardProbe));
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_EQ(link.packetTimes[i] - link.packetTimes[i - 1], 320u) << "probe " << i;
    EXPECT_TRUE(progress.empty());  // the bar waits for the boards

    // A nonzero answer to the sixth probe is the board mask, and 3 selects the first two boards.
    // The large start packet goes out at once, carrying the image size.
    answer({3});
    EXPECT_EQ(lastCode(), code::LargeStart);
    EXPECT_EQ(u32(link.packets.back(), firmware::ValueOffset), LargeImageSize);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].percent(), 8);

    answerUntil(code::LargeEnd);
    // The packets are six probes, the large start packet, 1536 data blocks and the large end
    // packet. The last block sits at 1535 × 256 = 392 960.
    ASSERT_EQ(link.packets.size(), 6u + 1 + 1536 + 1);
    EXPECT_EQ(u32(link.packets[7 + 1535], firmware::ValueOffset), 1535u * 256);
    answer({sum, sum, 0, 0});  // board mask 3: checksums 3 and 4 are not read

    EXPECT_EQ(lastCode(), code::Finish);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, DownloadOutcome::Succeeded);
    EXPECT_EQ(results[0].seconds, 1u);  // five pauses and answer times: 1.6 s
    EXPECT_EQ(progress.back().percent(), 100);
}

// Bit n of the mask selects word n of the answer to the large end packet, and only the selected
// words must equal the image checksum. 0x0C selects words 2 and 3, and 0x01 selects only word 0.
TEST_F(LargeImageTest, BoardMaskSelectsTheChecksumsThatMustMatch)
{
    const std::uint32_t bad = sum + 1;
    const struct {
        std::uint8_t mask;
        std::array<std::uint32_t, 4> reported;
        bool matches;
    } cases[] = {
        {0x03, {sum, sum, bad, bad}, true},
        {0x03, {sum, bad, sum, sum}, false},
        {0x0C, {bad, bad, sum, sum}, true},
        {0x0C, {sum, sum, sum, bad}, false},
        {0x01, {bad, sum, sum, sum}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mask));
        results.clear();
        startLarge();
        // The mask answers the very first probe, so no pause and no further probe come before the
        // large start packet.
        answer({c.mask});
        answerUntil(code::LargeEnd);
        answer(c.reported);

        ASSERT_EQ(results.size(), 1u);
        const DownloadResult& r = results[0];
        // On a mismatch no finish packet is sent, so the large end packet stays the last one.
        EXPECT_EQ(lastCode(), c.matches ? code::Finish : code::LargeEnd);
        if (c.matches) {
            EXPECT_EQ(r.outcome, DownloadOutcome::Succeeded);
        } else {
            EXPECT_EQ(r.outcome, DownloadOutcome::ChecksumMismatch);
            EXPECT_EQ(r.boardMask, c.mask);
            EXPECT_EQ(r.boardChecksums, c.reported);
            EXPECT_EQ(r.expectedChecksum, sum);
            // In every case here, reportedChecksum is the low half of word 0, even with mask 0x0C,
            // where word 0 takes no part in the check.
            EXPECT_EQ(r.reportedChecksum, c.reported[0] & 0xFFFF);  // what the error text shows
        }
    }
}

// Five zero answers each bring another probe. The sixth zero ends the download as BoardNotFound,
// with no seventh probe.
TEST_F(LargeImageTest, SixZeroAnswersMeanNoBoard)
{
    startLarge();
    for (int zero = 0; zero < 6; ++zero) {
        answer({0});
        clock.advance(300);
    }
    EXPECT_EQ(codes(), std::vector<std::uint32_t>(6, code::BoardProbe));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, DownloadOutcome::BoardNotFound);
    EXPECT_EQ(results[0].text(), QStringLiteral("Board not found!!"));
    // The bar goes to its minimum; the percent text stays as it was.
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].position, progress[0].minimum);
    EXPECT_FALSE(progress[0].showsPercent);
    // No timer is left running, so no probe and no time-out follow the result.
    EXPECT_EQ(clock.activeTimers(), 0);
}

// The answer {5} arrives while the 300 ms pause after the first zero answer is still running. It
// is kept, and it answers the second probe as soon as that probe goes out.
TEST_F(LargeImageTest, EnvelopeArrivingDuringAProbePauseAnswersTheNextProbe)
{
    startLarge();
    answer({0});
    answer({5});  // early: held until the pause is over
    EXPECT_EQ(codes(), std::vector<std::uint32_t>{code::BoardProbe});

    clock.advance(299);
    EXPECT_EQ(link.packets.size(), 1u);
    clock.advance(1);
    // At 300 ms the second probe is sent and the held mask answers it at once, so the large start
    // packet follows in the same instant.
    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{code::BoardProbe, code::BoardProbe, code::LargeStart}));
    answerUntil(code::LargeEnd);
    // Mask 5 is bits 0 and 2, so words 0 and 2 must match, and the zeros in words 1 and 3 are
    // ignored.
    answer({sum, 0, sum, 0});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, DownloadOutcome::Succeeded);  // mask 5
}

// ---- Time-outs ----

TEST_F(DownloadEngineTest, UnansweredPacketEndsTheDownloadAtItsTimeOut)
{
    const auto image = makeImage(Bytes(300, 0x01));  // two blocks, byte sum 300
    // Each case answers the packets before the unanswered one. The large cases answer the first
    // probe with mask 1, and the commit case answers the end packet with 300, the matching byte
    // sum. Data blocks wait 5 s and every other packet waits 30 s.
    const struct {
        const char* what;
        DownloadFlow flow;
        std::vector<std::array<std::uint32_t, 4>> answers;  // before the unanswered packet
        std::uint32_t unanswered;
        int timeoutMs;
        bool firmwareStateUnknown;  // the processor may have begun changing its flash
    } cases[] = {
        // The processor may erase its flash before it answers a start packet.
        {"start", DownloadFlow::Standard, {}, code::StandardStart, 30000, true},
        {"large start", DownloadFlow::LargeImage, {{1}}, code::LargeStart, 30000, true},
        {"probe", DownloadFlow::LargeImage, {}, code::BoardProbe, 30000, false},
        {"data", DownloadFlow::Standard, {{}, {}}, code::StandardData, 5000, true},
        {"end", DownloadFlow::Standard, {{}, {}, {}}, code::StandardEnd, 30000, true},
        {"prefix end", DownloadFlow::Prefix, {{}, {}, {}}, code::PrefixEnd, 30000, true},
        {"large end", DownloadFlow::LargeImage, {{1}, {}, {}, {}}, code::LargeEnd, 30000, true},
        {"commit", DownloadFlow::Standard, {{}, {}, {}, {300}}, code::StandardCommit, 30000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        results.clear();
        start(image, c.flow);
        for (const auto& words : c.answers)
            answer(words);
        ASSERT_EQ(lastCode(), c.unanswered);

        // One millisecond before the time-out nothing has happened, and the next millisecond ends
        // the download, so the time-out is exact.
        clock.advance(c.timeoutMs - 1);
        EXPECT_TRUE(results.empty());
        clock.advance(1);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, DownloadOutcome::NoAnswer);
        EXPECT_EQ(results[0].text(), QStringLiteral("Communication Error !!"));
        EXPECT_EQ(results[0].firmwareStateUnknown, c.firmwareStateUnknown);
        EXPECT_EQ(results[0].followUp(),
                  c.firmwareStateUnknown
                      ? QStringLiteral("The processor's firmware state is unknown; the download can be started again.")
                      : QString());
        EXPECT_FALSE(engine.isRunning());

        // A late answer changes nothing.
        const auto count = link.packets.size();
        answer();
        EXPECT_EQ(link.packets.size(), count);
        EXPECT_EQ(results.size(), 1u);
    }
}

// A 2000-byte image has eight blocks, and five answers 4.9 s apart reach the data packets, whose
// time-out is 5 s. A timer started only once, for the first data packet sent at 4.9 s, would run
// out at 9.9 s, before the answer at 14.7 s.
TEST_F(DownloadEngineTest, EachAnswerRearmsTheTimeOut)
{
    start(makeImage(patternImage(2000)), DownloadFlow::Standard);
    for (int i = 0; i < 5; ++i) {
        clock.advance(4900);
        answer();
    }
    clock.advance(4900);
    // The last data packet has waited 4.9 s, under its 5 s time-out, so the download is still
    // running.
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(engine.isRunning());
}

// ---- The link closing ----

TEST_F(DownloadEngineTest, ClosingTheLinkEndsARunningDownload)
{
    using Reason = DeviceLink::CloseReason;
    // Each way the link can close ends the download at once with a single result. A requested
    // close counts as a cancellation, and a lost device or a peer's close counts as a lost link.
    // Only the peer's close sets peerClosed.
    const struct {
        Reason reason;
        DownloadOutcome outcome;
        bool peerClosed;
    } cases[] = {
        {Reason::Requested, DownloadOutcome::Cancelled, false},
        {Reason::DeviceGone, DownloadOutcome::LinkLost, false},
        {Reason::PeerClosed, DownloadOutcome::LinkLost, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reason));
        results.clear();
        // An earlier case may have left the link closed, so it is opened again before the next
        // start.
        if (!link.isOpen()) {
            link.open();
            link.finishOpening();
        }
        start(makeImage(patternImage(1000)), DownloadFlow::Standard);
        answer();
        c.reason == Reason::Requested ? link.close() : link.loseDevice(c.reason);

        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, c.outcome);
        EXPECT_EQ(results[0].peerClosed, c.peerClosed);
        EXPECT_FALSE(engine.isRunning());
        // The time-out timer stops with the download, so nothing fires later.
        EXPECT_EQ(clock.activeTimers(), 0);
        const auto count = link.packets.size();
        answer();  // taken in before the close
        EXPECT_EQ(link.packets.size(), count);
        EXPECT_EQ(results.size(), 1u);
    }
}

// onFinished loses the device inside the finished signal of a successful prefix download. The loss
// adds no second result, and the success stands.
TEST_F(DownloadEngineTest, DeviceGoneAfterSuccessLeavesTheSuccessStanding)
{
    const Bytes image = patternImage(1000);
    start(makeImage(image, PrefixImageName), DownloadFlow::Prefix);
    answerUntil(code::PrefixEnd);
    // The processor restarts with its new firmware as soon as it has the finish packet.
    onFinished = [this] { link.loseDevice(); };
    answer({byteSum(image) & 0xFFFF});

    EXPECT_EQ(lastCode(), code::Finish);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, DownloadOutcome::Succeeded);
}

// start() gives NoLink for an open serial link and for a link that was never opened, and sends
// nothing in either case. While a download runs it gives Busy and sends no second start packet.
TEST_F(DownloadEngineTest, StartIsRefusedWithoutALinkForDownloadsOrWhileOneRuns)
{
    const auto image = makeImage(patternImage(1000));
    FakeDeviceLink serial(LinkKind::Serial, &clock);
    serial.open();
    serial.finishOpening();
    DownloadEngine overSerial(clock, serial);
    EXPECT_EQ(overSerial.start(image, DownloadFlow::Standard), DownloadEngine::Start::NoLink);
    EXPECT_TRUE(serial.packets.empty());

    FakeDeviceLink closed(LinkKind::Usb, &clock);
    DownloadEngine overClosed(clock, closed);
    EXPECT_EQ(overClosed.start(image, DownloadFlow::Standard), DownloadEngine::Start::NoLink);
    EXPECT_TRUE(closed.packets.empty());

    start(image, DownloadFlow::Standard);
    EXPECT_EQ(engine.start(image, DownloadFlow::Prefix), DownloadEngine::Start::Busy);
    EXPECT_EQ(codes(), std::vector<std::uint32_t>{code::StandardStart});
    EXPECT_EQ(engine.state(), 202);
}

// ---- Progress for any image size ----

TEST(DownloadProgress, RangeReachesATenthBeyondBothEndsForAnySize)
{
    const struct {
        std::uint64_t size;
        std::int64_t position;
        std::int64_t minimum, maximum;
        int percent;
        // IntBar holds the range and position as values that fit an int.
        DownloadProgress::IntBar bar;
    } cases[] = {
        {1000, 0, -100, 1100, 8, {-100, 1100, 0}},
        {1000, 1000, -100, 1100, 91, {-100, 1100, 1000}},
        {63, 0, -6, 69, 8, {-6, 69, 0}},
        {1'900'000'000, 1'900'000'000, -190'000'000, 2'090'000'000, 91, {-190'000'000, 2'090'000'000, 1'900'000'000}},
        // Beyond int: the bar counts in thirds here, the percent stays exact.
        {0xFFFFFFFFu, 0, -429496729, 4724464024, 8, {-143165576, 1574821341, 0}},
        {0xFFFFFFFFu, 0xFFFFFFFFu, -429496729, 4724464024, 91, {-143165576, 1574821341, 1431655765}},
        {0xFFFFFFFFu, 4724464024, -429496729, 4724464024, 100, {-143165576, 1574821341, 1574821341}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The 1 900 000 000 case keeps its values, since 2 090 000 000 fits an int. For 0xFFFFFFFF
        // the maximum 4 724 464 024 does not fit, so each value is divided by 3 and cut toward
        // zero: -429 496 729 gives -143 165 576, and 4 294 967 295 gives 1 431 655 765.
        const auto p = DownloadProgress::forImage(c.size, c.position);
        EXPECT_EQ(p.minimum, c.minimum);
        EXPECT_EQ(p.maximum, c.maximum);
        // The percent comes from the exact range: for 0xFFFFFFFF at full size, (4 294 967 295 +
        // 429 496 729) / 5 153 960 753 gives 91.
        EXPECT_EQ(p.percent(), c.percent);
        const auto bar = p.onIntBar();
        EXPECT_EQ(bar.minimum, c.bar.minimum);
        EXPECT_EQ(bar.maximum, c.bar.maximum);
        EXPECT_EQ(bar.position, c.bar.position);
    }
}

}  // namespace
}  // namespace korvane::test
