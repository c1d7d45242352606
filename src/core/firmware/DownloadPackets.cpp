/*
 * Provides the pure helpers behind the download engine: flow choice, the wrapping byte sum,
 * little-endian field access, and packet builders that write only their own fields into a shared
 * 512-byte buffer. It also provides the progress arithmetic and the lookup into the state table.
 * None of the functions keeps state, and all packet access goes through raw pointers with fixed
 * offsets.
 */
#include "core/firmware/DownloadPackets.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

namespace korvane::firmware {

DownloadFlow chooseFlow(std::size_t size, std::string_view fileName)
{
    // Size is checked first, so a large image whose name has the prefix still takes the
    // large-image flow.
    if (size >= LargeImageThreshold)
        return DownloadFlow::LargeImage;
    // The length test keeps std::equal from reading past a short name. "kt5vbl_app.bin" matches
    // case-insensitively.
    if (fileName.size() >= PrefixFlowName.size() &&
        std::equal(PrefixFlowName.begin(), PrefixFlowName.end(), fileName.begin(), [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
        }))
        return DownloadFlow::Prefix;
    return DownloadFlow::Standard;
}

std::uint32_t imageChecksum(const std::vector<std::uint8_t>& image)
{
    std::uint32_t sum = 0;
    for (std::uint8_t byte : image)
        sum += byte;
    return sum;
}

std::string hex16(std::uint16_t value)
{
    // The buffer holds four digits and the terminator.
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

std::string checksumText(std::uint32_t checksum)
{
    // 0x0001ABCD becomes "0001 ABCD".
    return hex16(static_cast<std::uint16_t>(checksum >> 16)) + ' ' + hex16(static_cast<std::uint16_t>(checksum));
}

void putU32(std::uint8_t* packet, int offset, std::uint32_t value)
{
    // The value is written low byte first: 0x11223344 becomes 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        packet[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t getU32(const std::uint8_t* packet, int offset)
{
    std::uint32_t value = 0;
    // Bytes are read from the highest offset down, so each shift moves earlier bytes up. This
    // mirrors putU32.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | packet[offset + i];
    return value;
}

std::uint16_t getU16(const std::uint8_t* packet, int offset)
{
    return static_cast<std::uint16_t>(packet[offset] | (packet[offset + 1] << 8));
}

void putControlPacket(std::uint8_t* packet, std::uint32_t packetCode)
{
    // The value field is left as the previous packet left it.
    putU32(packet, CodeOffset, packetCode);
}

void putControlPacket(std::uint8_t* packet, std::uint32_t packetCode, std::uint32_t value)
{
    putU32(packet, CodeOffset, packetCode);
    putU32(packet, ValueOffset, value);
}

void putCommitPacket(std::uint8_t* packet, std::uint32_t imageSize, std::uint32_t checksum)
{
    putControlPacket(packet, code::StandardCommit, imageSize);
    // ChecksumOffset equals DataOffset, so the checksum covers the first four data bytes of the
    // last data packet, while the rest of the data area keeps that block.
    putU32(packet, ChecksumOffset, checksum);
}

std::size_t putDataPacket(std::uint8_t* packet, std::uint32_t packetCode, const std::vector<std::uint8_t>& image,
                          std::size_t readPos)
{
    std::memset(packet + MarkerOffset, 0xFF, 4);
    putControlPacket(packet, packetCode, static_cast<std::uint32_t>(readPos));
    // A readPos at or beyond the end copies nothing. For size 600 and readPos 512 the count is 88,
    // filling bytes 12 to 99.
    const std::size_t count = readPos < image.size() ? std::min<std::size_t>(DataBlockSize, image.size() - readPos) : 0;
    if (count > 0)
        std::memcpy(packet + DataOffset, image.data() + readPos, count);
    return count;
}

bool boardChecksumsMatch(const std::uint8_t* answer, std::uint8_t boardMask, std::uint32_t checksum)
{
    for (int i = 0; i < 4; ++i) {
        // Only bits 0 to 3 are tested. A mask of 0b0101 checks the checksums at offsets 8 and 16,
        // and a mask of 0 matches trivially.
        if ((boardMask & (1u << i)) && getU32(answer, AnswerOffset + 4 * i) != checksum)
            return false;
    }
    return true;
}

int progressPercent(std::int64_t position, std::int64_t minimum, std::int64_t maximum)
{
    // An empty or inverted range shows 0 rather than dividing by zero.
    if (maximum <= minimum)
        return 0;
    // Image sizes stay far below 2^56, so 100 times a span still fits.
    return static_cast<int>(100 * (position - minimum) / (maximum - minimum));  // truncates toward zero
}

std::uint32_t elapsedSeconds(std::uint32_t nowTick, std::uint32_t startTick)
{
    // Unsigned subtraction wraps. With a start of 4294966296 and now 500 the difference is 1500
    // ms, so the result is 1.
    return static_cast<std::uint32_t>(nowTick - startTick) / 1000;
}

const DownloadStateRow* findDownloadState(std::int32_t state)
{
    for (const auto& row : DownloadStates) {
        if (row.state == state)
            return &row;
    }
    return nullptr;
}

std::int32_t firstDownloadState(DownloadFlow flow)
{
    switch (flow) {
    case DownloadFlow::Standard:
        return 201;
    case DownloadFlow::Prefix:
        return 230;
    case DownloadFlow::LargeImage:
        return 300;
    }
    // Returning 0 for a value outside the enum means the engine finds no row and does nothing.
    return 0;
}

}  // namespace korvane::firmware
