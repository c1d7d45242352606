// HID report descriptors as a device may send them.
//
// What must hold for any descriptor:
//  - parsing reads nothing outside the descriptor and gives the same answer twice;
//  - each report length is 0 or counts at least one data byte and the report id
//    byte, and stays within the parser's cap (so it always fits an int);
//  - appending a well-formed input report to a descriptor that parses (Report ID
//    r, Report Size 8, Report Count n, Input) keeps it parsing, makes it numbered,
//    leaves output and feature lengths alone and lengthens the input reports by at
//    most n bytes, to at least n + 1.

#include "FuzzCheck.h"
#include "core/link/HidReportDescriptor.h"

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace korvane;

namespace {

// The cap on a report's bits (2^33) in bytes, with the report id byte.
constexpr long long MaxLength = (1LL << 30) + 1;

bool plausible(int length)
{
    return length == 0 || (length >= 2 && length <= MaxLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The last two bytes choose the appended report; all bytes form the descriptor.
    const std::uint8_t reportId = size >= 1 ? static_cast<std::uint8_t>(data[size - 1] | 1) : 1;
    const std::uint8_t count = size >= 2 ? data[size - 2] : 1;

    const auto lengths = parseHidReportLengths(data, size);
    const auto again = parseHidReportLengths(data, size);
    FUZZ_CHECK(lengths.has_value() == again.has_value());
    if (!lengths)
        return 0;
    FUZZ_CHECK(lengths->input == again->input && lengths->output == again->output &&
               lengths->feature == again->feature && lengths->numbered == again->numbered);
    FUZZ_CHECK(plausible(lengths->input) && plausible(lengths->output) && plausible(lengths->feature));

    std::vector<std::uint8_t> extended(data, data + size);
    const std::uint8_t report[] = {
        0x85, reportId,  // Report ID
        0x75, 0x08,      // Report Size 8
        0x95, count,     // Report Count
        0x81, 0x02,      // Input (Data, Variable, Absolute)
    };
    extended.insert(extended.end(), std::begin(report), std::end(report));
    const auto more = parseHidReportLengths(extended.data(), extended.size());
    FUZZ_CHECK(more.has_value());
    FUZZ_CHECK(more->numbered);
    FUZZ_CHECK(more->output == lengths->output && more->feature == lengths->feature);
    FUZZ_CHECK(plausible(more->input));
    if (count > 0) {
        FUZZ_CHECK(more->input >= count + 1);
        FUZZ_CHECK(more->input <= std::max<long long>(lengths->input, 1) + count);
    } else {
        FUZZ_CHECK(more->input == lengths->input);
    }
    return 0;
}
