#include "core/link/HidReportDescriptor.h"

#include <algorithm>
#include <array>
#include <vector>

namespace korvane {

namespace {

// Item types and tags of the short items that matter for report lengths.
constexpr int TypeMain = 0;
constexpr int TypeGlobal = 1;
constexpr int MainInput = 8;
constexpr int MainOutput = 9;
constexpr int MainFeature = 11;
constexpr int GlobalReportSize = 7;
constexpr int GlobalReportId = 8;
constexpr int GlobalReportCount = 9;
constexpr int GlobalPush = 10;
constexpr int GlobalPop = 11;
constexpr std::uint8_t LongItemPrefix = 0xFE;

constexpr std::size_t MaxPushDepth = 32;
// Bit totals stop growing here; the byte length it gives still fits an int and is
// far above anything a caller accepts.
constexpr std::uint64_t MaxReportBits = std::uint64_t{1} << 33;

struct Globals {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

enum Kind { Input, Output, Feature, KindCount };

int lengthOf(const std::array<std::uint64_t, 256>& bits)
{
    const std::uint64_t most = *std::max_element(bits.begin(), bits.end());
    if (most == 0)
        return 0;
    return static_cast<int>((most + 7) / 8) + 1;  // the report id byte is always counted
}

}  // namespace

std::optional<HidReportLengths> parseHidReportLengths(const std::uint8_t* data, std::size_t size)
{
    // Bits per report id and kind of report.
    std::array<std::array<std::uint64_t, 256>, KindCount> bits{};
    Globals globals;
    std::vector<Globals> stack;
    HidReportLengths lengths;

    std::size_t pos = 0;
    while (pos < size) {
        const std::uint8_t prefix = data[pos];
        if (prefix == LongItemPrefix) {
            // Long item: prefix, data size, tag, data. No long item tags are
            // defined, so it is skipped whole.
            if (size - pos < 3)
                return std::nullopt;
            const std::size_t dataSize = data[pos + 1];
            if (size - pos - 3 < dataSize)
                return std::nullopt;
            pos += 3 + dataSize;
            continue;
        }
        const std::size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (size - pos - 1 < dataSize)
            return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < dataSize; ++i)
            value |= static_cast<std::uint32_t>(data[pos + 1 + i]) << (8 * i);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        pos += 1 + dataSize;

        if (type == TypeMain) {
            Kind kind = KindCount;
            if (tag == MainInput)
                kind = Input;
            else if (tag == MainOutput)
                kind = Output;
            else if (tag == MainFeature)
                kind = Feature;
            if (kind == KindCount)
                continue;  // collections and their ends do not change lengths
            // Both factors are 32-bit, so the product fits; the sum is capped.
            const std::uint64_t itemBits = std::uint64_t{globals.reportSize} * globals.reportCount;
            auto& total = bits[kind][globals.reportId];
            total = std::min(MaxReportBits, total + std::min(MaxReportBits, itemBits));
        } else if (type == TypeGlobal) {
            switch (tag) {
            case GlobalReportSize:
                globals.reportSize = value;
                break;
            case GlobalReportCount:
                globals.reportCount = value;
                break;
            case GlobalReportId:
                if (value == 0 || value > 255)
                    return std::nullopt;
                globals.reportId = static_cast<std::uint8_t>(value);
                lengths.numbered = true;
                break;
            case GlobalPush:
                if (stack.size() == MaxPushDepth)
                    return std::nullopt;
                stack.push_back(globals);
                break;
            case GlobalPop:
                if (stack.empty())
                    return std::nullopt;
                globals = stack.back();
                stack.pop_back();
                break;
            default:
                break;
            }
        }
        // Local items and reserved types carry nothing about lengths.
    }

    lengths.input = lengthOf(bits[Input]);
    lengths.output = lengthOf(bits[Output]);
    lengths.feature = lengthOf(bits[Feature]);
    return lengths;
}

}  // namespace korvane
