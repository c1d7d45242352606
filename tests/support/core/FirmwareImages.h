#pragma once
// Firmware images for tests and benchmarks: bytes of any size with a known pattern,
// their byte sum, and the file names that choose each download flow. Worked out here
// apart from the tool's own code, so that a fault in it shows; plain C++, so the
// simulator's tests use it too.

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace korvane::test {

// Images of this size or more take the large-image flow, whatever their name.
inline constexpr std::size_t LargeImageSize = 393216;

// Names for smaller images by the flow they take: a name that starts with "KT5VBL_"
// (in any letter case) takes the prefix flow; any other name with the extension
// ".bin" (in any letter case) the standard flow.
inline constexpr const char* StandardImageName = "main.bin";
inline constexpr const char* PrefixImageName = "kt5vbl_main.bin";

// `size` bytes, the same on every call. No two 256-byte blocks of an image under
// 2 MiB are alike, so a block sent twice, left out or put at another offset shows;
// every byte is 128 or more, so two blocks already sum beyond 16 bits and a checksum
// cut to its lower half differs from the whole one.
inline std::vector<std::uint8_t> patternImage(std::size_t size)
{
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(0x80 | (((i * 37 + (i >> 8) * 11 + 5) ^ (i >> 15)) & 0x7F));
    return image;
}

// The image's checksum: the 32-bit sum of its bytes, wrapping.
inline std::uint32_t byteSum(const std::vector<std::uint8_t>& bytes)
{
    return std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0});
}

}  // namespace korvane::test
