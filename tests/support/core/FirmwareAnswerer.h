#pragma once
// The processor's side of a firmware download, for tests that stand in for it
// without the simulator: the answer envelope the processor sends for each packet,
// and an answerer that answers the tool's last packet with words a test chooses or
// as a working processor does. The packet codes and the answer's layout are written
// down here apart from the tool's own, so that a fault in its encoders shows.
//
// The answerer only builds answers; the test says how one reaches the tool (a fake
// link, a fake socket, an input report) and how it learns the last packet's code.
// Test thread only.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

namespace korvane::test {

using AnswerEnvelope = std::array<std::uint8_t, 512>;
using AnswerWords = std::array<std::uint32_t, 4>;

// An answer: FF FF FF FF, the code 4108, the four words as 32-bit little-endian
// numbers from offset 8, FF after them.
inline AnswerEnvelope firmwareAnswer(const AnswerWords& words = {})
{
    AnswerEnvelope e;
    e.fill(0xFF);
    const auto put = [&](int offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            e[static_cast<std::size_t>(offset + i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(4, 4108);
    for (int i = 0; i < 4; ++i)
        put(8 + 4 * i, words[static_cast<std::size_t>(i)]);
    return e;
}

// The words a working processor answers a packet with, once it holds an image whose
// byte sum is `checksum` and has found the boards in `boards` (bit i: board i + 1):
// the end packets the checksum (16 bits in the standard and prefix flows, 32 bits
// for each board in the large-image flow), the board probe the board mask, every
// other packet nothing.
inline AnswerWords processorWords(std::uint32_t packetCode, std::uint32_t checksum, std::uint8_t boards = 0x0F)
{
    constexpr std::uint32_t StandardEnd = 19, PrefixEnd = 23, BoardProbe = 144, LargeEnd = 147;
    switch (packetCode) {
    case StandardEnd:
    case PrefixEnd: return {checksum & 0xFFFF};
    case LargeEnd: return {checksum, checksum, checksum, checksum};
    case BoardProbe: return {boards};
    default: return {};
    }
}

class FirmwareAnswerer {
public:
    // deliver hands one answer to the tool and returns once it has taken it;
    // lastCode is the code of the last packet the tool sent (0 before the first).
    FirmwareAnswerer(std::function<void(const AnswerEnvelope&)> deliver, std::function<std::uint32_t()> lastCode)
        : deliver_(std::move(deliver)), lastCode_(std::move(lastCode))
    {
    }

    // Answers the last packet with these words.
    void answer(const AnswerWords& words = {}) { deliver_(firmwareAnswer(words)); }
    // Answers the last packet as a working processor does (processorWords).
    void answerAsProcessor(std::uint32_t checksum, std::uint8_t boards = 0x0F)
    {
        answer(processorWords(lastCode_(), checksum, boards));
    }
    // Answers with nothing until the tool's last packet has this code.
    void answerUntil(std::uint32_t packetCode)
    {
        for (int guard = 0; guard < 5000 && lastCode_() != packetCode; ++guard)
            answer();
        ASSERT_EQ(lastCode_(), packetCode);
    }

private:
    std::function<void(const AnswerEnvelope&)> deliver_;
    std::function<std::uint32_t()> lastCode_;
};

}  // namespace korvane::test
