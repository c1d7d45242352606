#pragma once
// The firmware download's protocol: the choice of flow, the image checksum, the
// layouts of the 512-byte download packets and of the processor's answers, and the
// table of download states that the download engine runs.
//
// Packets are written into an envelope in place. A packet writes only its own
// fields; every other byte keeps what the previous send left there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::firmware {

// Images of this size or more go to the large-image flow.
constexpr std::size_t LargeImageThreshold = 393216;  // 0x60000
// Smaller files are refused before a download starts.
constexpr std::size_t MinimumImageSize = 64;
// The packets carry the image size and the block offsets in 32 bits: larger images
// are refused.
constexpr std::uint64_t MaximumImageSize = 0xFFFFFFFF;
// File names that start with this text (in any letter case) take the prefix flow.
inline constexpr std::string_view PrefixFlowName = "KT5VBL_";

constexpr int PacketSize = 512;
constexpr int DataBlockSize = 256;

// Field offsets inside a packet.
constexpr int MarkerOffset = 0;
constexpr int CodeOffset = 4;
constexpr int ValueOffset = 8;
constexpr int ChecksumOffset = 12;
constexpr int DataOffset = 12;

// Answer fields: the 16-bit checksum (and the board mask byte) at 8, and the four
// 32-bit checksums of the large-image flow at 8, 12, 16 and 20.
constexpr int AnswerOffset = 8;

// Packet codes.
namespace code {
constexpr std::uint32_t StandardStart = 17;
constexpr std::uint32_t StandardData = 18;
constexpr std::uint32_t StandardEnd = 19;
constexpr std::uint32_t StandardCommit = 20;
constexpr std::uint32_t PrefixStart = 21;
constexpr std::uint32_t PrefixData = 22;
constexpr std::uint32_t PrefixEnd = 23;
constexpr std::uint32_t BoardProbe = 144;
constexpr std::uint32_t LargeStart = 145;
constexpr std::uint32_t LargeData = 146;
constexpr std::uint32_t LargeEnd = 147;
constexpr std::uint32_t Finish = 0x12345678;
}  // namespace code

enum class DownloadFlow { Standard, Prefix, LargeImage };

// The flow for an image of `size` bytes in a file called `fileName` (without its folder).
DownloadFlow chooseFlow(std::size_t size, std::string_view fileName);

// The 32-bit sum of all bytes, wrapping.
std::uint32_t imageChecksum(const std::vector<std::uint8_t>& image);
// "XXXX XXXX": the upper and the lower 16 bits in uppercase hexadecimal.
std::string checksumText(std::uint32_t checksum);
// Four uppercase hexadecimal digits.
std::string hex16(std::uint16_t value);

// Little-endian fields.
void putU32(std::uint8_t* packet, int offset, std::uint32_t value);
std::uint32_t getU32(const std::uint8_t* packet, int offset);
std::uint16_t getU16(const std::uint8_t* packet, int offset);

// A control packet: the code and, when the packet has one, the value field.
void putControlPacket(std::uint8_t* packet, std::uint32_t packetCode);
void putControlPacket(std::uint8_t* packet, std::uint32_t packetCode, std::uint32_t value);
// The commit packet of the standard flow: code, image size and checksum.
void putCommitPacket(std::uint8_t* packet, std::uint32_t imageSize, std::uint32_t checksum);
// A data packet: the FF marker, the code, the block offset `readPos` and up to 256
// image bytes from there. A short last block leaves the rest of the data field as
// the previous data packet left it. Returns the number of image bytes copied.
std::size_t putDataPacket(std::uint8_t* packet, std::uint32_t packetCode, const std::vector<std::uint8_t>& image,
                          std::size_t readPos);

// Large-image flow: every checksum whose bit is set in boardMask (bit i: the
// checksum at 8 + 4 * i) equals the image checksum.
bool boardChecksumsMatch(const std::uint8_t* answer, std::uint8_t boardMask, std::uint32_t checksum);

// trunc(100 * (position - minimum) / (maximum - minimum)).
int progressPercent(std::int64_t position, std::int64_t minimum, std::int64_t maximum);
// Whole seconds between two millisecond ticks of a wrapping 32-bit counter.
std::uint32_t elapsedSeconds(std::uint32_t nowTick, std::uint32_t startTick);

// What the engine does in a state, run once for each envelope received.
enum class StepAction {
    SendStart,       // start packet with the image size; next state; progress from 0
    SendData,        // next data block; next state once the image end is reached
    SendEnd,         // end packet with the image size; next state
    CheckCommit,     // 16-bit checksum: commit packet and next state, or the error
    Done,            // success after the commit
    CheckFinish,     // 16-bit checksum: success, or the error
    SendProbe,       // first board probe
    ProbeAnswer,     // board mask, or another probe, or "board not found"
    CheckBoards,     // the checksums the board mask selects: success, or the error
};

struct DownloadStateRow {
    std::int32_t state;
    StepAction action;
    std::uint32_t packetCode;  // the packet the action sends
};

inline constexpr std::array<DownloadStateRow, 14> DownloadStates = {{
    {201, StepAction::SendStart, code::StandardStart},
    {202, StepAction::SendData, code::StandardData},
    {203, StepAction::SendEnd, code::StandardEnd},
    {204, StepAction::CheckCommit, code::StandardCommit},
    {205, StepAction::Done, code::Finish},
    {230, StepAction::SendStart, code::PrefixStart},
    {231, StepAction::SendData, code::PrefixData},
    {232, StepAction::SendEnd, code::PrefixEnd},
    {233, StepAction::CheckFinish, code::Finish},
    {300, StepAction::SendProbe, code::BoardProbe},
    {301, StepAction::ProbeAnswer, code::LargeStart},
    {302, StepAction::SendData, code::LargeData},
    {303, StepAction::SendEnd, code::LargeEnd},
    {304, StepAction::CheckBoards, code::Finish},
}};

// The row of a state, or null for a state outside the table (0 among them).
const DownloadStateRow* findDownloadState(std::int32_t state);
// The first state of a flow.
std::int32_t firstDownloadState(DownloadFlow flow);

// A board probe answered with 0 this many times ends the download.
constexpr int BoardProbeTries = 6;
constexpr int BoardProbePauseMs = 300;

}  // namespace korvane::firmware
