// The processor's answers during a firmware download, walked through the table of
// download states the way the download engine runs it: one answer envelope per
// packet, each read in place (a short receive leaves the rest of the envelope as
// the previous answer left it).
//
// What must hold for any answer:
//  - the 16- and 32-bit fields read little-endian, and a field written reads back;
//  - the board checks compare exactly the checksums the mask selects (bits 0..3);
//  - every state a download reaches has its row in its own flow, data packets
//    cover the image once, in order, with the data field holding the image bytes;
//  - a download ends (state 0) after a bounded number of answers: the data
//    packets, a few control packets and at most the allowed board probes.

#include "FuzzCheck.h"
#include "core/firmware/DownloadPackets.h"
#include "support/core/FirmwareImages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace korvane::firmware;

namespace {

// Independent little-endian reads.
std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void checkFields(const std::uint8_t* answer, std::uint32_t checksum, std::uint8_t mask)
{
    FUZZ_CHECK(getU16(answer, AnswerOffset) == (answer[AnswerOffset] | answer[AnswerOffset + 1] << 8));
    bool all = true;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t reported = getU32(answer, AnswerOffset + 4 * i);
        FUZZ_CHECK(reported == le32(answer + AnswerOffset + 4 * i));
        if (mask & (1u << i))
            all = all && reported == checksum;
    }
    FUZZ_CHECK(boardChecksumsMatch(answer, mask, checksum) == all);
    // Bits above the four boards select nothing.
    FUZZ_CHECK(boardChecksumsMatch(answer, mask & 0x0F, checksum) == all);
    FUZZ_CHECK(boardChecksumsMatch(answer, 0, checksum));

    std::uint8_t field[8] = {};
    putU32(field, 2, checksum);
    FUZZ_CHECK(getU32(field, 2) == checksum && field[0] == 0 && field[1] == 0 && field[6] == 0 && field[7] == 0);
}

// The state range of a flow's rows.
bool inFlow(std::int32_t state, DownloadFlow flow)
{
    const std::int32_t first = firstDownloadState(flow);
    const std::int32_t last = flow == DownloadFlow::Standard ? 205 : flow == DownloadFlow::Prefix ? 233 : 304;
    return state >= first && state <= last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    korvane::fuzz::Input in(data, size);
    const auto flow = static_cast<DownloadFlow>(in.take<std::uint8_t>() % 3);
    // A small image keeps each run short; its size decides the number of data packets.
    const std::size_t imageSize = MinimumImageSize + in.take<std::uint16_t>() % 4096;
    const std::vector<std::uint8_t> image = korvane::test::patternImage(imageSize);
    const std::uint32_t checksum = imageChecksum(image);

    // Exactly one packet and one envelope long, so a field outside them is caught.
    auto packet = std::make_unique<std::uint8_t[]>(PacketSize);
    auto answer = std::make_unique<std::uint8_t[]>(PacketSize);
    std::vector<std::uint8_t> received;  // the image as the data packets carried it

    std::int32_t state = firstDownloadState(flow);
    std::size_t readPos = 0;
    std::uint8_t boardMask = 0;
    int probes = 0;
    const std::size_t dataPackets = (imageSize + DataBlockSize - 1) / DataBlockSize;
    const std::size_t maxAnswers = dataPackets + 8 + BoardProbeTries;
    std::size_t answers = 0;

    // Start runs the first state without an answer; every later state runs on one.
    bool started = false;
    while (state != 0) {
        if (started) {
            FUZZ_CHECK(++answers <= maxAnswers);
            const auto length = in.take<std::uint16_t>() % (PacketSize + 1);
            const auto bytes = in.bytes(length);
            std::copy(bytes.begin(), bytes.end(), answer.get());
        }
        started = true;
        checkFields(answer.get(), checksum, boardMask);

        const DownloadStateRow* row = findDownloadState(state);
        FUZZ_CHECK(row != nullptr && row->state == state && inFlow(state, flow));
        const bool checksum16 = getU16(answer.get(), AnswerOffset) == static_cast<std::uint16_t>(checksum);
        switch (row->action) {
        case StepAction::SendStart:
        case StepAction::SendEnd:
            putControlPacket(packet.get(), row->packetCode, static_cast<std::uint32_t>(imageSize));
            FUZZ_CHECK(getU32(packet.get(), CodeOffset) == row->packetCode);
            FUZZ_CHECK(getU32(packet.get(), ValueOffset) == imageSize);
            ++state;
            break;
        case StepAction::SendData: {
            const std::size_t copied = putDataPacket(packet.get(), row->packetCode, image, readPos);
            FUZZ_CHECK(copied == std::min<std::size_t>(DataBlockSize, imageSize - readPos));
            FUZZ_CHECK(le32(packet.get() + MarkerOffset) == 0xFFFFFFFFu);
            FUZZ_CHECK(getU32(packet.get(), ValueOffset) == readPos);
            received.insert(received.end(), packet.get() + DataOffset, packet.get() + DataOffset + copied);
            readPos += copied;
            if (readPos == imageSize)
                ++state;
            break;
        }
        case StepAction::CheckCommit:
            if (checksum16) {
                putCommitPacket(packet.get(), static_cast<std::uint32_t>(imageSize), checksum);
                FUZZ_CHECK(getU32(packet.get(), ChecksumOffset) == checksum);
                ++state;
            } else {
                state = 0;
            }
            break;
        case StepAction::Done:
            state = 0;
            break;
        case StepAction::CheckFinish:
            state = 0;
            break;
        case StepAction::SendProbe:
            putControlPacket(packet.get(), row->packetCode);
            ++state;
            break;
        case StepAction::ProbeAnswer: {
            const std::uint8_t boards = answer[AnswerOffset];
            if (boards == 0) {
                FUZZ_CHECK(++probes <= BoardProbeTries);
                if (probes == BoardProbeTries)
                    state = 0;
            } else {
                boardMask = boards;
                ++state;
            }
            break;
        }
        case StepAction::CheckBoards:
            state = 0;
            break;
        }
    }
    // A download that got past its data packets sent the whole image, in order.
    if (!received.empty()) {
        FUZZ_CHECK(received.size() <= imageSize);
        FUZZ_CHECK(std::equal(received.begin(), received.end(), image.begin()));
    }
    return 0;
}
