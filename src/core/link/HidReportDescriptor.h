#pragma once
// Report lengths from a HID report descriptor. The descriptor comes from the
// device, so the parser trusts none of it: every item is checked against the end
// of the bytes, counts are added without overflow, and the push stack is bounded.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace korvane {

struct HidReportLengths {
    // The longest report of each kind in bytes, counting the report id byte that
    // precedes every report; 0 when the device has no report of that kind.
    int input = 0;
    int output = 0;
    int feature = 0;
    // Whether the device numbers its reports (the descriptor has Report ID items).
    // A device that does not sends and receives its reports without the id byte.
    bool numbered = false;
};

// Nothing when the descriptor is malformed: an item running past the end, a
// report id of 0, a pop without a push, pushes nested too deep.
std::optional<HidReportLengths> parseHidReportLengths(const std::uint8_t* data, std::size_t size);

}  // namespace korvane
