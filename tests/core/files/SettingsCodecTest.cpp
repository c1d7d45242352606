/*
 * Checks the fixed-size binary settings file. encodeSettings writes a 16-byte header and then the
 * 22 values as signed little-endian 32-bit words, 104 bytes in all. decodeSettings skips the
 * header without checking it and returns only the complete values that the data holds, ignoring
 * any bytes past the last value.
 */
#include "core/files/SettingsCodec.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace korvane {
namespace {

// Blanks are dropped first, and an odd final digit is ignored.
std::vector<std::uint8_t> fromHex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (char c : hex)
        if (c != ' ')
            digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The 22 values in file order, used wherever a known full set is needed.
const SettingsValues StartValues = {0, 0, 1920, 0, 0, 0, 1920, 0, 0, 0, 1920, 0, 0, 0, 1920, 0, 100, 100, 50, 50, 0, 0};

TEST(SettingsCodec, StartValuesGiveTheExactFile)
{
    const auto expected = fromHex(
        "51524D5A4C54 0000 01000000 00000000"
        "00000000 00000000 80070000 00000000"
        "00000000 00000000 80070000 00000000"
        "00000000 00000000 80070000 00000000"
        "00000000 00000000 80070000 00000000"
        "64000000 64000000 32000000 32000000 00000000 00000000");
    ASSERT_EQ(expected.size(), SettingsFileSize);
    const auto file = encodeSettings(StartValues);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.end()), expected);
}

// Value i sits at byte 16 + 4i. Value 2 is 0x01020302, so bytes 24 to 27 read 02 03 02 01.
TEST(SettingsCodec, ValuesAreSignedLittleEndianInCanonicalOrder)
{
    SettingsValues values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int32_t>(0x01020300 + i);
    values[0] = -1;
    values[1] = INT32_MIN;
    values[21] = INT32_MAX;
    const auto file = encodeSettings(values);
    EXPECT_EQ(fromHex("FFFFFFFF 00000080"), std::vector<std::uint8_t>(file.begin() + 16, file.begin() + 24));
    EXPECT_EQ(fromHex("02030201"), std::vector<std::uint8_t>(file.begin() + 24, file.begin() + 28));
    // Value 21 fills the last four bytes, 100 to 103.
    EXPECT_EQ(fromHex("FFFFFF7F"), std::vector<std::uint8_t>(file.begin() + 100, file.end()));

    const auto decoded = decodeSettings(file);
    EXPECT_EQ(decoded, std::vector<std::int32_t>(values.begin(), values.end()));
}

TEST(SettingsCodec, HeaderIsNotChecked)
{
    auto file = encodeSettings(StartValues);
    std::fill(file.begin(), file.begin() + 16, 0xAB);
    EXPECT_EQ(decodeSettings(file), std::vector<std::int32_t>(StartValues.begin(), StartValues.end()));
}

struct LengthCase {
    std::size_t length;
    std::size_t values;
};

class SettingsDecodeLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(SettingsDecodeLength, GivesOnlyTheCompleteValuesTheDataHolds)
{
    // The count is (length − 16) / 4 rounded down and capped at 22. So 50 bytes give 8 values, 103
    // bytes give 21, and 108 bytes would give 23 but stop at 22.
    const auto [length, count] = GetParam();
    SettingsValues values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int32_t>(1000 + i);
    const auto full = encodeSettings(values);
    std::vector<std::uint8_t> data(full.begin(), full.end());
    data.resize(length, 0x77);  // longer data: trailing bytes that must be ignored
    data.shrink_to_fit();       // a read past the end shows under the address sanitizer

    const auto decoded = decodeSettings(data);
    EXPECT_EQ(decoded, std::vector<std::int32_t>(values.begin(), values.begin() + count));
}

INSTANTIATE_TEST_SUITE_P(Lengths, SettingsDecodeLength,
                         ::testing::Values(LengthCase{0, 0}, LengthCase{10, 0}, LengthCase{16, 0}, LengthCase{19, 0},
                                           LengthCase{20, 1}, LengthCase{50, 8}, LengthCase{103, 21},
                                           LengthCase{104, 22}, LengthCase{108, 22}, LengthCase{4096, 22}),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param.length); });

}  // namespace
}  // namespace korvane
