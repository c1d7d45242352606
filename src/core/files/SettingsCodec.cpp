/*
 * Converts between the 22 settings values and the 104-byte file image. encodeSettings copies the
 * fixed header and then writes each value as four little-endian bytes. decodeSettings skips the
 * header and reads as many whole values as the data holds.
 */
#include "core/files/SettingsCodec.h"

#include <algorithm>

namespace korvane {

namespace {
constexpr std::array<std::uint8_t, SettingsHeaderSize> SettingsHeader = {
    'Q', 'R', 'M', 'Z', 'L', 'T', 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}  // namespace

std::array<std::uint8_t, SettingsFileSize> encodeSettings(const SettingsValues& values)
{
    std::array<std::uint8_t, SettingsFileSize> file{};
    std::copy(SettingsHeader.begin(), SettingsHeader.end(), file.begin());
    std::size_t at = SettingsHeaderSize;
    for (const std::int32_t value : values) {
        // Going through uint32 keeps the shifts defined for negatives: -2 becomes 0xFFFFFFFE,
        // stored as FE FF FF FF.
        const auto bits = static_cast<std::uint32_t>(value);
        for (int byte = 0; byte < 4; ++byte)
            file[at++] = static_cast<std::uint8_t>(bits >> (8 * byte));
    }
    return file;
}

std::vector<std::int32_t> decodeSettings(std::span<const std::uint8_t> data)
{
    std::vector<std::int32_t> values;
    if (data.size() <= SettingsHeaderSize)
        return values;
    // 30 bytes give (30 - 16) / 4 = 3 values, with 2 trailing bytes dropped; 200 bytes are capped
    // at 22 values.
    const std::size_t count = std::min(SettingsValueCount, (data.size() - SettingsHeaderSize) / 4);
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = data.data() + SettingsHeaderSize + 4 * i;
        const std::uint32_t bits = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                   std::uint32_t(p[3]) << 24;
        values.push_back(static_cast<std::int32_t>(bits));
    }
    return values;
}

}  // namespace korvane
