#pragma once
// The alignment settings file (*.ZLT): 104 bytes, numbers little-endian.
//   0  "QRMZLT", two zero bytes
//   8  int32 1
//  12  int32 0
//  16  the 22 parameter values as signed int32, in the canonical order of
//      core/params/ParameterTable.h (TLX1, TLY1, TRX1, TRY1, ... TRY4, WRH, WRV, WPH, WPV, LR, LT)

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane {

constexpr std::size_t SettingsHeaderSize = 16;
constexpr std::size_t SettingsValueCount = 22;
constexpr std::size_t SettingsFileSize = SettingsHeaderSize + 4 * SettingsValueCount;  // 104

using SettingsValues = std::array<std::int32_t, SettingsValueCount>;

// The whole file for the given values.
std::array<std::uint8_t, SettingsFileSize> encodeSettings(const SettingsValues& values);

// The values the data holds, in file order. The header is skipped unchecked. Data
// shorter than a full file yields only its complete values (none when it ends
// within the header); bytes past the 22nd value are ignored.
std::vector<std::int32_t> decodeSettings(std::span<const std::uint8_t> data);

}  // namespace korvane
