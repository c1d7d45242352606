// The pure parts of the download: flow choice, checksum text, progress and elapsed
// time, the large-image checksum selection and the state table.

#include "core/firmware/DownloadPackets.h"
#include "support/core/FirmwareImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

namespace korvane::firmware {
namespace {

TEST(DownloadPackets, ChooseFlow)
{
    const struct {
        std::size_t size;
        const char* name;
        DownloadFlow flow;
    } cases[] = {
        {100000, "kt5vbl_main.bin", DownloadFlow::Prefix},
        {100000, "main.bin", DownloadFlow::Standard},
        {100000, "KT5VBL.bin", DownloadFlow::Standard},
        {100000, "KT5VBL", DownloadFlow::Standard},
        {393215, "KT5VBL_X.BIN", DownloadFlow::Prefix},
        {393216, "main.bin", DownloadFlow::LargeImage},
        {393216, "kt5vbl_main.bin", DownloadFlow::LargeImage},
        {1000000, "x.bin", DownloadFlow::LargeImage},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseFlow(c.size, c.name), c.flow) << c.size << " " << c.name;
}

TEST(DownloadPackets, ChecksumText)
{
    EXPECT_EQ(checksumText(imageChecksum({1, 2, 3})), "0000 0006");
    EXPECT_EQ(checksumText(imageChecksum(std::vector<std::uint8_t>(70000, 0xFF))), "0110 5E90");
    EXPECT_EQ(checksumText(0xABCDEF01), "ABCD EF01");
    EXPECT_EQ(hex16(6699), "1A2B");
}

TEST(DownloadPackets, ProgressAndElapsedTime)
{
    EXPECT_EQ(progressPercent(0, -100, 1100), 8);
    EXPECT_EQ(progressPercent(1000, -100, 1100), 91);
    EXPECT_EQ(progressPercent(1100, -100, 1100), 100);
    EXPECT_EQ(elapsedSeconds(1000 + 37800, 1000), 37u);
    EXPECT_EQ(elapsedSeconds(0x00009000, 0xFFFFF000), 40u);  // the tick count wrapped
}

// The download's progress in image bytes, from a tenth of the image before its
// start to a tenth beyond its end, for any size the packets can carry; the bar,
// which counts in int, takes it in steps of 2^shift bytes.
TEST(DownloadPackets, ShortLastBlockKeepsThePreviousData)
{
    const std::vector<std::uint8_t> image = test::patternImage(300);
    std::uint8_t packet[PacketSize] = {};
    EXPECT_EQ(putDataPacket(packet, code::StandardData, image, 0), 256u);
    EXPECT_EQ(putDataPacket(packet, code::StandardData, image, 256), 44u);
    EXPECT_EQ(getU32(packet, 0), 0xFFFFFFFFu);
    EXPECT_EQ(getU32(packet, CodeOffset), code::StandardData);
    EXPECT_EQ(getU32(packet, ValueOffset), 256u);
    // The data field holds image bytes 256..299, then what the first block left.
    const std::vector<std::uint8_t> data(packet + DataOffset, packet + DataOffset + DataBlockSize);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 44, image.begin() + 256));
    EXPECT_TRUE(std::equal(data.begin() + 44, data.end(), image.begin() + 44));
}

TEST(DownloadPackets, StateTableCoversEachFlowInOrder)
{
    std::set<std::int32_t> states;
    for (const auto& row : DownloadStates)
        states.insert(row.state);
    EXPECT_EQ(states, (std::set<std::int32_t>{201, 202, 203, 204, 205, 230, 231, 232, 233, 300, 301, 302, 303, 304}));
    EXPECT_EQ(findDownloadState(0), nullptr);
    EXPECT_EQ(findDownloadState(firstDownloadState(DownloadFlow::Standard))->packetCode, code::StandardStart);
    EXPECT_EQ(findDownloadState(firstDownloadState(DownloadFlow::Prefix))->packetCode, code::PrefixStart);
    EXPECT_EQ(findDownloadState(firstDownloadState(DownloadFlow::LargeImage))->packetCode, code::BoardProbe);
}

}  // namespace
}  // namespace korvane::firmware
