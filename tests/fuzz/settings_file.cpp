// Loading an alignment settings file of any content.
//
// What must hold:
//  - the values are the file's complete little-endian int32 values after the
//    16-byte header, 22 at most, and bytes past them change nothing;
//  - a file of the full size encodes back from its values byte for byte, header
//    aside; one with the proper header encodes back to itself;
//  - any 22 values encode to a file that decodes to them again.

#include "FuzzCheck.h"
#include "core/files/SettingsCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> file(data, size);
    const std::vector<std::int32_t> values = decodeSettings(file);

    const std::size_t expected = size <= SettingsHeaderSize ? 0 : std::min(SettingsValueCount, (size - SettingsHeaderSize) / 4);
    FUZZ_CHECK(values.size() == expected);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::int32_t v;
        std::memcpy(&v, data + SettingsHeaderSize + 4 * i, 4);  // the build machines are little-endian
        FUZZ_CHECK(values[i] == v);
    }
    if (size > SettingsFileSize)
        FUZZ_CHECK(decodeSettings(file.first(SettingsFileSize)) == values);

    SettingsValues full{};
    std::copy(values.begin(), values.end(), full.begin());
    const auto encoded = encodeSettings(full);
    if (values.size() == SettingsValueCount) {
        FUZZ_CHECK(std::equal(encoded.begin() + SettingsHeaderSize, encoded.end(), data + SettingsHeaderSize));
        const auto header = encodeSettings(SettingsValues{});
        if (std::equal(header.begin(), header.begin() + SettingsHeaderSize, data))
            FUZZ_CHECK(std::equal(encoded.begin(), encoded.end(), data));
    }
    // Values made from the input, through a whole file and back.
    const std::vector<std::int32_t> again = decodeSettings(encoded);
    FUZZ_CHECK(again.size() == SettingsValueCount && std::equal(again.begin(), again.end(), full.begin()));
    return 0;
}
