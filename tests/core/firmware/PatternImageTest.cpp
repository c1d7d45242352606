// The tests' firmware images keep the promises the download tests lean on: a block
// that goes out twice, is left out or lands at another offset changes the image the
// processor collects, and a checksum cut to 16 bits differs from the whole one.

#include "support/core/FirmwareImages.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace korvane::test {
namespace {

TEST(PatternImage, NoTwoBlocksOfAnImageUpToTwoMebibytesAreAlike)
{
    constexpr std::size_t Size = 2 * 1024 * 1024;
    const std::vector<std::uint8_t> image = patternImage(Size);
    std::set<std::vector<std::uint8_t>> blocks;
    for (auto block = image.begin(); block != image.end(); block += 256)
        blocks.emplace(block, block + 256);
    EXPECT_EQ(blocks.size(), Size / 256);
    // Any image is the start of a longer one.
    EXPECT_EQ(patternImage(1000), std::vector<std::uint8_t>(image.begin(), image.begin() + 1000));
}

TEST(PatternImage, TwoBlocksAlreadySumBeyondSixteenBits)
{
    const std::vector<std::uint8_t> image = patternImage(512);
    for (std::uint8_t byte : image)
        ASSERT_GE(byte, 0x80);
    EXPECT_GT(byteSum(image), 0xFFFFu);
}

}  // namespace
}  // namespace korvane::test
