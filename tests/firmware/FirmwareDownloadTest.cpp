// The download engine on the real window: packet sequences and bytes of the three
// flows, the checksum checks, the board probe, the time-out and a closing link.

#include "FirmwareFixture.h"

#include <map>
#include <numeric>

namespace korvane::test {
namespace {

namespace code = firmware::code;
using Kind = ShownMessage::Kind;

class DownloadTest : public FirmwareFixture {};

TEST_F(DownloadTest, StandardFlowSendsEveryPacketOfA1000ByteImage)
{
    // A 1000-byte image takes four 256-byte data blocks at offsets 0, 256, 512 and 768, and the
    // last block holds only 1000 − 768 = 232 bytes.
    const Bytes image = patternImage(1000);
    // The checksum is the sum of the image's bytes. The commit packet carries all 32 bits of it,
    // while the answer to the end packet only has to match its lower 16 bits.
    const std::uint32_t sum = firmware::imageChecksum(image);
    // What the envelope holds before the download shows in the bytes no packet sets.
    std::fill_n(w.state().SendEnvelope.begin() + 1, 4, std::uint8_t{0xAB});
    // A step left over from before must be reset when Start is pressed; the check right after
    // startWith shows that it is.
    w.state().ReplyStep = 5;

    startWith(QStringLiteral("main.bin"), image);
    EXPECT_EQ(w.state().ReplyStep, ReplyStepIdle);
    EXPECT_EQ(downloadState(), 202);
    // The bar colour shows the flow: blue for the standard flow, yellow for the prefix flow and
    // red for the large-image flow.
    EXPECT_EQ(barColour(), QColor(0, 0, 255));
    // The button stays disabled for the whole download, so a second press cannot start another
    // one.
    EXPECT_FALSE(w.ui().ProgBtn->isEnabled());
    EXPECT_EQ(w.ui().ProgBtn->text(), QStringLiteral("Downloading"));
    EXPECT_EQ(w.ui().PLabel->text(), QStringLiteral("8 %"));

    // Pressing Start has already sent the start packet. Each answer sends the next packet, so
    // these four answers send the four data blocks.
    for (int block = 0; block < 4; ++block)
        answer();
    // The bar counts bytes, and after the fourth data block it reaches the image size.
    EXPECT_EQ(w.ui().ProgressBar2->value(), 1000);
    EXPECT_EQ(w.ui().PLabel->text(), QStringLiteral("91 %"));
    answer();                             // -> end packet
    // The first answer word, at offset 8 of the envelope, is the checksum the processor reports.
    // Only its lower half is passed here, which is all the engine reads.
    answer({sum & 0xFFFF});               // -> commit packet
    EXPECT_EQ(w.ui().PLabel->text(), QStringLiteral("100 %"));
    EXPECT_TRUE(w.dialogs.messages.empty());
    // The elapsed time is shown in whole seconds: 37 800 ms becomes "37s".
    w.clock.advance(37800);
    answer();                             // -> finish

    // On the TCP link each recorded send is one packet, in the order it went out.
    const auto sent = packets();
    ASSERT_EQ(codes(), (std::vector<std::uint32_t>{code::StandardStart, code::StandardData, code::StandardData,
                                                   code::StandardData, code::StandardData, code::StandardEnd,
                                                   code::StandardCommit, code::Finish}));
    // Every packet has the full 512-byte length, whatever its code and however much of it is
    // filled.
    for (const auto& p : sent)
        EXPECT_EQ(p.bytes.size(), 512u);

    // Start: the size; the marker is left as it was.
    EXPECT_EQ(sent[0].value(), 1000u);
    // Bytes 1 to 4 of the send envelope are packet offsets 0 to 3, so the 0xAB filled in above
    // shows that the start packet never writes its marker.
    EXPECT_EQ(sent[0].range(0, 4), Bytes(4, 0xAB));
    // Data: FF marker, block offset, the image bytes; the last block carries 232
    // bytes and keeps the rest of the previous block.
    for (int block = 0; block < 4; ++block) {
        // Index 0 is the start packet, so data block n is packet n + 1.
        const Packet& p = sent[static_cast<std::size_t>(1 + block)];
        EXPECT_EQ(p.range(0, 4), Bytes(4, 0xFF));
        EXPECT_EQ(p.value(), 256u * static_cast<unsigned>(block));
        // The first three blocks are full at 256 bytes; the fourth carries the 232 remaining
        // bytes.
        const int count = block < 3 ? 256 : 232;
        EXPECT_EQ(p.range(12, count), Bytes(image.begin() + 256 * block, image.begin() + 256 * block + count));
    }
    // 232 + 24 = 256, so these are the last 24 bytes of the data area, which the short block does
    // not overwrite and which keep the third block's bytes.
    EXPECT_EQ(sent[4].range(12 + 232, 24), sent[3].range(12 + 232, 24));
    // End and commit: the size, the byte sum; the marker and data stay from before.
    EXPECT_EQ(sent[5].value(), 1000u);
    // The end packet writes neither the marker nor the data, so both still hold the last data
    // block's contents.
    EXPECT_EQ(sent[5].range(0, 4), Bytes(4, 0xFF));
    EXPECT_EQ(sent[5].range(12, 256), sent[4].range(12, 256));
    EXPECT_EQ(sent[6].value(), 1000u);
    // Offset 12, where the data began, now holds the image's 32-bit byte sum.
    EXPECT_EQ(sent[6].u32(12), sum);
    // Finish: only the code changes.
    EXPECT_EQ(sent[7].value(), 1000u);
    EXPECT_EQ(sent[7].u32(12), sum);

    EXPECT_EQ(w.dialogs.messages,
              (std::vector<ShownMessage>{{Kind::Information, QStringLiteral("Process Done!! [ 37s ]")}}));
    EXPECT_EQ(downloadState(), 0);
    EXPECT_EQ(w.ui().ProgBtn->text(), QStringLiteral("Start"));
    // A success on TCP closes the link, and Start is enabled only while a link is open.
    EXPECT_FALSE(w.ui().ProgBtn->isEnabled());  // until a link opens again
    EXPECT_FALSE(w.ctx().firmware->downloadTimer().isActive());
    // A TCP link is closed once the download has succeeded.
    EXPECT_FALSE(w.state().LinkOpen);
    EXPECT_EQ(w.ui().CNTBTN->text(), QStringLiteral("Connect"));
    EXPECT_EQ(w.ui().CNTBTN->property("helpContext").toInt(), 12);
}

// The end packet goes out right after the answer to the last data block. The cases cover one short
// block (64 bytes), an exact multiple of 256 where no empty third block is sent (512 bytes), a
// one-byte third block (513 bytes), and a short fourth block (1000 bytes).
TEST_F(DownloadTest, EndPacketFollowsTheAnswerToTheLastDataBlock)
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
        // Clearing the recorded sends makes packets() cover only this case.
        w.links.tcp->sent.clear();
        // The previous case left Start disabled, and click() on a disabled button does nothing.
        w.ui().ProgBtn->setEnabled(true);
        startWith(QStringLiteral("main.bin"), patternImage(c.size));
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
            answer();
        // This answer is the one to the last data block, and it sends the end packet. A case of n
        // blocks therefore records n + 2 packets.
        answer();
        const auto sent = packets();
        ASSERT_EQ(sent.size(), c.offsets.size() + 2);
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(sent[1 + i].code(), code::StandardData);
            EXPECT_EQ(sent[1 + i].value(), c.offsets[i]);
        }
        EXPECT_EQ(sent.back().code(), code::StandardEnd);
        EXPECT_EQ(sent.back().value(), c.size);
        // A close that is not a loss ends the download without a message, so the next case starts
        // from rest.
        w.ctx().firmware->LinkClosed(false);  // ends this download before the next case
    }
}

// Only a name that begins with "kt5vbl_", in any letter case, takes the prefix flow. Without the
// underscore, or when the prefix is not at the very start, the standard flow is used.
TEST_F(DownloadTest, FileNameChoosesThePrefixFlow)
{
    const struct {
        const char* name;
        std::uint32_t firstCode;
    } cases[] = {
        {"kt5vbl_main.bin", code::PrefixStart},
        {"KT5VBL_MAIN.BIN", code::PrefixStart},
        {"Kt5Vbl_.bin", code::PrefixStart},
        {"KT5VBL.bin", code::StandardStart},
        {"main.bin", code::StandardStart},
        {"xkt5vbl_main.bin", code::StandardStart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.links.tcp->sent.clear();
        w.ui().ProgBtn->setEnabled(true);
        startWith(QString::fromLatin1(c.name), patternImage(1000));
        // No answer is given, so only the first packet has gone out, and its code shows which flow
        // was chosen.
        EXPECT_EQ(codes(), std::vector<std::uint32_t>{c.firstCode});
        w.ctx().firmware->LinkClosed(false);
    }
}

TEST_F(DownloadTest, PrefixFlowEndsWithoutCommit)
{
    const Bytes image = patternImage(1000);
    startWith(QStringLiteral("kt5vbl_main.bin"), image);
    EXPECT_EQ(barColour(), QColor(255, 255, 0));
    // The prefix flow sends its data packets like the standard one, so the same answers lead to
    // its end packet.
    answerUntil(code::PrefixEnd);
    // A matching answer to the prefix end packet goes straight to the finish packet, with no
    // commit in between.
    answer({firmware::imageChecksum(image) & 0xFFFF});

    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{code::PrefixStart, code::PrefixData, code::PrefixData,
                                                   code::PrefixData, code::PrefixData, code::PrefixEnd,
                                                   code::Finish}));
    EXPECT_EQ(packets()[0].value(), 1000u);
    // Packet 4 is the fourth data block, at offset 768.
    EXPECT_EQ(packets()[4].value(), 768u);
    EXPECT_EQ(packets()[5].value(), 1000u);
    // The test clock is not advanced, so the time shows 0 seconds.
    EXPECT_EQ(w.dialogs.messages,
              (std::vector<ShownMessage>{{Kind::Information, QStringLiteral("Process Done!! [ 0s ]")}}));
    EXPECT_EQ(downloadState(), 0);
    EXPECT_EQ(w.ui().ProgBtn->text(), QStringLiteral("Start"));
    EXPECT_FALSE(w.ui().ProgBtn->isEnabled());
}

// The processor reports a 16-bit checksum; only the lower half of the byte sum
// takes part. 70 000 bytes of FF sum to 0x01105E90.
TEST_F(DownloadTest, SixteenBitChecksumDecidesTheStandardAndPrefixFlows)
{
    const struct {
        const char* name;
        std::uint32_t endCode;
        std::uint32_t reported;  // the 32 bits at offset 8 of the answer
        bool matches;
    } cases[] = {
        {"main.bin", code::StandardEnd, 0x5E90, true},
        {"main.bin", code::StandardEnd, 0xCDAB5E90, true},  // the upper half is not read
        {"main.bin", code::StandardEnd, 6699, false},
        {"kt5vbl_main.bin", code::PrefixEnd, 0x77775E90, true},
        {"kt5vbl_main.bin", code::PrefixEnd, 6699, false},
    };
    for (const auto& c : cases) {
        // The trace shows the reported value in decimal, so 6699 appears as it stands in the case
        // table.
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.reported));
        w.links.tcp->sent.clear();
        w.dialogs.messages.clear();
        // A case that succeeded before closed the TCP link, so it is marked open again for this
        // case.
        w.state().LinkOpen = true;  // a successful case before closed the TCP link
        w.ui().ProgBtn->setEnabled(true);
        startWith(QString::fromLatin1(c.name), Bytes(70000, 0xFF));
        answerUntil(c.endCode);
        // The answer's first word is set to the reported checksum.
        answer({c.reported});

        // The bar reaches 100 % when the checksum answer arrives, whether or not it matches.
        EXPECT_EQ(w.ui().PLabel->text(), QStringLiteral("100 %"));
        if (c.matches) {
            if (c.endCode == code::StandardEnd) {
                EXPECT_EQ(lastCode(), code::StandardCommit);
                answer();
            }
            EXPECT_EQ(lastCode(), code::Finish);
            ASSERT_EQ(w.dialogs.messages.size(), 1u);
            EXPECT_EQ(w.dialogs.messages[0].kind, Kind::Information);
            EXPECT_EQ(w.ui().ProgBtn->text(), QStringLiteral("Start"));
        } else {
            EXPECT_EQ(lastCode(), c.endCode);  // nothing more is sent
            EXPECT_EQ(w.dialogs.messages,
                      (std::vector<ShownMessage>{{Kind::Error, QStringLiteral("Process Error!!1A2B")}}));
            EXPECT_EQ(downloadState(), 0);
            // A failed download leaves the link open, so Start is enabled again.
            EXPECT_TRUE(w.ui().ProgBtn->isEnabled());
            EXPECT_EQ(w.ui().ProgBtn->text(), QStringLiteral("Start"));
        }
        EXPECT_EQ(downloadState(), 0);
    }
}

// An image at the large-image threshold size takes the large flow even though its name has the
// prefix, so size is checked before name.
class LargeImageTest : public FirmwareFixture {
protected:
    // A name with the prefix: the size decides before the name.
    void startLarge() { startWith(QStringLiteral("kt5vbl_big.bin"), image); }

    // Exactly the threshold size already counts as large.
    const Bytes image = patternImage(firmware::LargeImageThreshold);
    const std::uint32_t sum = firmware::imageChecksum(image);
};

TEST_F(LargeImageTest, FifthRepeatedProbeFindsTheBoardsAndTheirChecksumsAreChecked)
{
    startLarge();
    EXPECT_EQ(barColour(), QColor(255, 0, 0));
    // Each zero answer sends the board probe again after a 300 ms wait. Five zero answers
    // therefore give six probes and five waits.
    for (int zero = 0; zero < 5; ++zero)
        answer({0});
    EXPECT_EQ(codes(), std::vector<std::uint32_t>(6, code::BoardProbe));
    EXPECT_EQ(w.clock.waits, std::vector<int>(5, 300));

    // A nonzero answer is the board mask. It starts the large flow, whose start packet carries the
    // image size.
    answer({3});
    EXPECT_EQ(lastCode(), code::LargeStart);
    EXPECT_EQ(packets().back().value(), firmware::LargeImageThreshold);
    EXPECT_EQ(w.ui().PLabel->text(), QStringLiteral("8 %"));

    answerUntil(code::LargeEnd);
    const auto sent = packets();
    // The 6 probes, one start packet, 1536 data blocks of 256 bytes and the end packet.
    ASSERT_EQ(sent.size(), 6u + 1 + 1536 + 1);
    EXPECT_EQ(sent[7].code(), code::LargeData);
    EXPECT_EQ(sent[7 + 1535].value(), 1535u * 256);
    EXPECT_EQ(sent.back().value(), firmware::LargeImageThreshold);
    EXPECT_TRUE(w.dialogs.messages.empty());

    // The four answer words are the per-board checksums, and mask bit i selects word i. With mask
    // 3 only words 0 and 1 must match the sum.
    answer({sum, sum, 0, 0});  // board mask 3: checksums 3 and 4 are not read
    EXPECT_EQ(lastCode(), code::Finish);
    ASSERT_EQ(w.dialogs.messages.size(), 1u);
    EXPECT_EQ(w.dialogs.messages[0].kind, Kind::Information);
    EXPECT_EQ(downloadState(), 0);
    // The success closed the TCP link: Start waits for the next link.
    EXPECT_FALSE(w.state().LinkOpen);
    EXPECT_FALSE(w.ui().ProgBtn->isEnabled());
    EXPECT_EQ(w.ui().ProgBtn->text(), QStringLiteral("Start"));
    EXPECT_EQ(w.ui().PLabel->text(), QStringLiteral("100 %"));
}

TEST_F(LargeImageTest, SuccessOverUsbKeepsTheLinkOpenAndStartEnabled)
{
    useUsbLink();
    startLarge();
    // A mask of 1 means that only the first board's checksum, in the first word, has to match.
    answer({1});
    answerUntil(code::LargeEnd);
    answer({sum, 0, 0, 0});

    EXPECT_EQ(lastCode(), code::Finish);
    ASSERT_EQ(w.dialogs.messages.size(), 1u);
    EXPECT_EQ(w.dialogs.messages[0].kind, Kind::Information);
    // Unlike TCP, a USB link stays open after a success, so Start stays enabled.
    EXPECT_TRUE(w.state().LinkOpen);
    EXPECT_TRUE(w.ui().ProgBtn->isEnabled());
    EXPECT_EQ(w.ui().ProgBtn->text(), QStringLiteral("Start"));
}

TEST_F(LargeImageTest, BoardMaskSelectsTheChecksumsThatMustMatch)
{
    // The bad value differs from the sum, so any checksum that the mask selects fails.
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
        w.links.tcp->sent.clear();
        w.dialogs.messages.clear();
        w.state().LinkOpen = true;  // a successful case before closed the TCP link
        w.ui().ProgBtn->setEnabled(true);
        startLarge();
        // The mask is given as the first answer after the probe, in place of a zero.
        answer({c.mask});
        answerUntil(code::LargeEnd);
        answer(c.reported);

        // The error text always shows the low 16 bits of the first word, even when the mask does
        // not select that board, as in the last 0x0C case.
        const QString errorText =
            QStringLiteral("Process Error!!") + QString::fromStdString(firmware::hex16(c.reported[0] & 0xFFFF));
        ASSERT_EQ(w.dialogs.messages.size(), 1u);
        EXPECT_EQ(w.dialogs.messages[0].kind, c.matches ? Kind::Information : Kind::Error);
        if (!c.matches) {
            EXPECT_EQ(w.dialogs.messages[0].text, errorText);
        }
        EXPECT_EQ(lastCode(), c.matches ? code::Finish : code::LargeEnd);
        EXPECT_EQ(downloadState(), 0);
        // A success closes the TCP link, and Start is enabled only while a link is open.
        EXPECT_EQ(w.state().LinkOpen, !c.matches);
        EXPECT_EQ(w.ui().ProgBtn->isEnabled(), !c.matches);
    }
}

TEST_F(LargeImageTest, SixZeroAnswersMeanNoBoard)
{
    startLarge();
    // The sixth zero answer gives up without a further wait, so five waits are recorded for six
    // probes.
    for (int zero = 0; zero < 6; ++zero)
        answer({0});
    EXPECT_EQ(codes(), std::vector<std::uint32_t>(6, code::BoardProbe));
    EXPECT_EQ(w.clock.waits, std::vector<int>(5, 300));
    EXPECT_EQ(w.dialogs.messages, (std::vector<ShownMessage>{{Kind::Error, QStringLiteral("Board not found!!")}}));
    // The bar goes back to its minimum when no board is found.
    EXPECT_EQ(w.ui().ProgressBar2->value(), w.ui().ProgressBar2->minimum());
    EXPECT_EQ(downloadState(), 0);
    EXPECT_TRUE(w.ui().ProgBtn->isEnabled());
    EXPECT_EQ(w.ui().ProgBtn->text(), QStringLiteral("Start"));
    EXPECT_FALSE(w.ctx().firmware->downloadTimer().isActive());
}

TEST_F(DownloadTest, UnansweredPacketTimesOut)
{
    const auto& timer = w.ctx().firmware->downloadTimer();
    startWith(QStringLiteral("main.bin"), patternImage(1000));
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(timer.isSingleShot());
    // Every packet arms the same single-shot timer, 5 s for the packets before the end packet.
    EXPECT_EQ(timer.interval(), 5000);
    answer();
    EXPECT_TRUE(timer.isActive());  // armed again for the data packet

    // Calling the slot directly stands for the timer expiring.
    w.ctx().firmware->DownloadTimeout();
    EXPECT_EQ(w.dialogs.messages,
              (std::vector<ShownMessage>{{Kind::Error, QStringLiteral("Communication Error !!")}}));
    EXPECT_EQ(downloadState(), 0);
    EXPECT_TRUE(w.ui().ProgBtn->isEnabled());
    EXPECT_EQ(w.ui().ProgBtn->text(), QStringLiteral("Start"));
    EXPECT_FALSE(timer.isActive());

    // A late answer and a stale expiry change nothing.
    const auto count = w.links.tcp->sent.size();
    answer();
    w.ctx().firmware->DownloadTimeout();
    EXPECT_EQ(w.links.tcp->sent.size(), count);
    EXPECT_EQ(w.dialogs.messages.size(), 1u);
}

// The end packet and the packets that follow it may make the processor write its
// flash before it answers: they wait 30 s for the answer, every other packet 5 s.
TEST_F(DownloadTest, PacketsAfterTheLastDataBlockWaitThirtySecondsForTheirAnswer)
{
    using Waits = std::map<std::uint32_t, int>;  // packet code: the wait armed after it
    const struct {
        const char* name;
        std::size_t size;
        std::uint32_t endCode;
        Waits waits;
    } cases[] = {
        {"main.bin", 1000, code::StandardEnd,
         {{code::StandardStart, 5000}, {code::StandardData, 5000}, {code::StandardEnd, 30000},
          {code::StandardCommit, 30000}}},
        {"kt5vbl_main.bin", 1000, code::PrefixEnd,
         {{code::PrefixStart, 5000}, {code::PrefixData, 5000}, {code::PrefixEnd, 30000}}},
        {"big.bin", firmware::LargeImageThreshold, code::LargeEnd,
         {{code::BoardProbe, 5000}, {code::LargeStart, 5000}, {code::LargeData, 5000}, {code::LargeEnd, 30000}}},
    };
    const auto& timer = w.ctx().firmware->downloadTimer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.ui().ProgBtn->setEnabled(true);
        const Bytes image = patternImage(c.size);
        startWith(QString::fromLatin1(c.name), image);

        Waits waits;
        // The first interval seen for each code is recorded. Every later packet with the same code
        // must arm the same interval, so a change within one code fails the test.
        auto sentAndArmed = [&] {
            ASSERT_TRUE(timer.isActive()) << "after packet " << lastCode();
            const auto [entry, first] = waits.emplace(lastCode(), timer.interval());
            EXPECT_EQ(entry->second, timer.interval()) << "after packet " << lastCode();
        };
        sentAndArmed();
        if (c.endCode == code::LargeEnd) {
            // For the large flow, one zero answer repeats the probe, and the mask 1 that follows
            // sends the large start packet.
            answer({0});  // the probe again
            sentAndArmed();
            answer({1});
            sentAndArmed();
        }
        while (lastCode() != c.endCode) {
            answer();
            sentAndArmed();
        }
        if (c.endCode == code::StandardEnd) {
            // The matching checksum sends the commit packet, which also waits 30 s.
            answer({firmware::imageChecksum(image) & 0xFFFF});
            sentAndArmed();
        }
        EXPECT_EQ(waits, c.waits);

        // Ending each case through the time-out leaves the next case starting from rest.
        w.ctx().firmware->DownloadTimeout();  // the 30 s pass: the download ends as any unanswered one
        EXPECT_EQ(downloadState(), 0);
        EXPECT_EQ(w.dialogs.messages.back(), (ShownMessage{Kind::Error, QStringLiteral("Communication Error !!")}));
    }
}

// A USB processor may restart once it has its new firmware, while "Process Done!!" is
// still open. That changes no outcome: the success stands and the finish packet has
// gone out.
struct RestartCase {
    const char* flow;
    const char* fileName;
    std::size_t size;
    std::uint32_t endCode;
};
// With this, gtest prints the file name of a case instead of its raw bytes.
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.fileName; }

class ProcessorRestart : public FirmwareFixture, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(ProcessorRestart, UnderTheSuccessBoxLeavesTheSuccessAndTheFinishPacket)
{
    const RestartCase& c = GetParam();
    useUsbLink();
    const Bytes image = patternImage(c.size);
    const std::uint32_t sum = firmware::imageChecksum(image);
    startWith(QString::fromLatin1(c.fileName), image);
    if (c.endCode == code::LargeEnd)
        answer({1});
    answerUntil(c.endCode);
    // The array is the low checksum half followed by zeros. The large flow answers instead with
    // the full sum in word 0.
    std::array<std::uint32_t, 4> last{sum & 0xFFFF};
    if (c.endCode == code::StandardEnd)
        answer(last);  // -> commit; any answer to it is the success
    else if (c.endCode == code::LargeEnd)
        last = {sum};

    bool finishBeforeRestart = false;
    // The hook runs while the success box is open. It records whether the finish packet had gone
    // out by then, then removes the fake processor and reports the device change.
    w.dialogs.whileNextDialogOpen = [&] {
        finishBeforeRestart = lastCode() == code::Finish;
        usb->unplug();
        w.hid().deviceChanged();
    };
    answer(last);

    EXPECT_TRUE(finishBeforeRestart);
    EXPECT_EQ(lastCode(), code::Finish);
    EXPECT_EQ(w.dialogs.messages,
              (std::vector<ShownMessage>{{Kind::Information, QStringLiteral("Process Done!! [ 0s ]")}}));
    EXPECT_EQ(downloadState(), 0);
    // Unplugging the device closed the USB link, so Start stays disabled.
    EXPECT_FALSE(w.state().LinkOpen);
    EXPECT_FALSE(w.ui().ProgBtn->isEnabled());
    EXPECT_EQ(w.ui().ProgBtn->text(), QStringLiteral("Start"));
}

// Each instance is named after the flow field, so the test names read Standard, Prefix and
// LargeImage.
INSTANTIATE_TEST_SUITE_P(Flows, ProcessorRestart,
                         ::testing::Values(RestartCase{"Standard", "main.bin", 1000, code::StandardEnd},
                                           RestartCase{"Prefix", "kt5vbl_main.bin", 1000, code::PrefixEnd},
                                           RestartCase{"LargeImage", "big.bin", firmware::LargeImageThreshold,
                                                       code::LargeEnd}),
                         [](const auto& info) { return std::string(info.param.flow); });

TEST_F(DownloadTest, ClosingTheLinkEndsTheDownload)
{
    for (bool lost : {false, true}) {
        SCOPED_TRACE(lost);
        w.dialogs.messages.clear();
        w.ui().ProgBtn->setEnabled(true);
        startWith(QStringLiteral("main.bin"), patternImage(1000));
        answer();
        // Closing a link through the window disables Start before the engine hears of it, so the
        // test does the same here.
        w.ui().ProgBtn->setEnabled(false);  // closing a link disables Start
        w.ctx().firmware->LinkClosed(lost);

        EXPECT_EQ(downloadState(), 0);
        EXPECT_EQ(w.ui().ProgBtn->text(), QStringLiteral("Start"));
        EXPECT_FALSE(w.ui().ProgBtn->isEnabled());
        EXPECT_FALSE(w.ctx().firmware->downloadTimer().isActive());
        // Only a lost link shows the communication error; a close on request ends the download
        // silently.
        if (lost) {
            EXPECT_EQ(w.dialogs.messages,
                      (std::vector<ShownMessage>{{Kind::Error, QStringLiteral("Communication Error !!")}}));
        } else {
            EXPECT_TRUE(w.dialogs.messages.empty());
        }
    }
}

TEST_F(DownloadTest, NothingIsSentWhileNoLinkIsOpen)
{
    // With no link open, Start still puts the download in its state, but nothing goes out.
    w.state().LinkOpen = false;
    startWith(QStringLiteral("main.bin"), patternImage(1000));
    EXPECT_TRUE(w.links.tcp->sent.empty());
    EXPECT_EQ(downloadState(), 202);  // waits in its state
}

}  // namespace
}  // namespace korvane::test
