// Firmware image checks on any file: the flow its size and name choose, its
// checksum and the checksum's text, and the data packets that carry it.
//
// Input: a size selector (4 bytes), the file name up to a NUL byte, then the image.
//
// What must hold:
//  - images of 0x60000 bytes or more take the large-image flow; smaller ones take
//    the prefix flow exactly when the name starts with the prefix in any letter
//    case, else the standard flow;
//  - the checksum is the wrapping byte sum (so the checksum of a whole is the sum
//    of its parts' checksums) and its text shows it as "XXXX XXXX";
//  - the data packets, written into one packet buffer in turn, carry every byte of
//    the image exactly once, in order, in blocks of 256 bytes at most, and write
//    nothing outside their own fields.

#include "FuzzCheck.h"
#include "core/firmware/DownloadPackets.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace korvane::firmware;

namespace {

bool startsWithPrefix(std::string_view name)
{
    if (name.size() < PrefixFlowName.size())
        return false;
    for (std::size_t i = 0; i < PrefixFlowName.size(); ++i) {
        const char c = name[i];
        const char lower = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (lower != PrefixFlowName[i])
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    korvane::fuzz::Input in(data, size);
    // Sizes around the large-image threshold without inputs of that size.
    const std::size_t claimedSize = in.take<std::uint32_t>() % (2 * LargeImageThreshold);
    const std::string_view name = in.field(0);
    const std::vector<std::uint8_t> image = in.rest();

    const DownloadFlow flow = chooseFlow(claimedSize, name);
    if (claimedSize >= LargeImageThreshold)
        FUZZ_CHECK(flow == DownloadFlow::LargeImage);
    else
        FUZZ_CHECK(flow == (startsWithPrefix(name) ? DownloadFlow::Prefix : DownloadFlow::Standard));
    FUZZ_CHECK(chooseFlow(image.size(), name) ==
               (image.size() >= LargeImageThreshold ? DownloadFlow::LargeImage
                                                    : chooseFlow(std::min(image.size(), LargeImageThreshold - 1), name)));

    // Checksum: additive over any split of the image.
    const std::uint32_t checksum = imageChecksum(image);
    const std::size_t split = image.empty() ? 0 : claimedSize % (image.size() + 1);
    const std::vector<std::uint8_t> head(image.begin(), image.begin() + split);
    const std::vector<std::uint8_t> tail(image.begin() + split, image.end());
    FUZZ_CHECK(static_cast<std::uint32_t>(imageChecksum(head) + imageChecksum(tail)) == checksum);
    FUZZ_CHECK(image.size() >= 0x1000000 || checksum <= 255 * image.size());

    const std::string text = checksumText(checksum);
    FUZZ_CHECK(text.size() == 9 && text[4] == ' ');
    for (std::size_t i = 0; i < text.size(); ++i)
        FUZZ_CHECK(i == 4 || std::isdigit(static_cast<unsigned char>(text[i])) || (text[i] >= 'A' && text[i] <= 'F'));
    const unsigned long high = std::strtoul(text.substr(0, 4).c_str(), nullptr, 16);
    const unsigned long low = std::strtoul(text.substr(5).c_str(), nullptr, 16);
    FUZZ_CHECK(((high << 16) | low) == checksum);

    // Data packets, as a download sends them one after another from one buffer.
    auto packet = std::make_unique<std::uint8_t[]>(PacketSize);
    std::fill_n(packet.get(), PacketSize, 0xA5);
    std::vector<std::uint8_t> carried;
    std::size_t readPos = 0;
    std::size_t packets = 0;
    do {
        const std::size_t copied = putDataPacket(packet.get(), code::LargeData, image, readPos);
        FUZZ_CHECK(copied <= static_cast<std::size_t>(DataBlockSize));
        FUZZ_CHECK(getU32(packet.get(), CodeOffset) == code::LargeData);
        FUZZ_CHECK(getU32(packet.get(), ValueOffset) == readPos);
        // Beyond the data field nothing was touched.
        FUZZ_CHECK(std::all_of(packet.get() + DataOffset + DataBlockSize, packet.get() + PacketSize,
                               [](std::uint8_t b) { return b == 0xA5; }));
        carried.insert(carried.end(), packet.get() + DataOffset, packet.get() + DataOffset + copied);
        readPos += copied;
        ++packets;
        if (copied == 0)
            break;
    } while (readPos < image.size());
    FUZZ_CHECK(carried == image);
    FUZZ_CHECK(image.empty() || packets == (image.size() + DataBlockSize - 1) / DataBlockSize);
    // Asked past the end, a packet carries nothing.
    FUZZ_CHECK(putDataPacket(packet.get(), code::LargeData, image, image.size() + claimedSize % 300) == 0);
    return 0;
}
