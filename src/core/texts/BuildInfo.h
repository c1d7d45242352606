#pragma once
// The version and build-date parts of the window caption, formatted from the
// program's four-part file version and the compiler's build date.

#include <string>
#include <string_view>

namespace korvane {

// "  V" followed by major, ".", then minor, release and build with nothing between
// them: 1.0.2.9 gives "  V1.029", 10.20.30.40 gives "  V10.203040".
std::string FormatVersionText(int major, int minor, int release, int build);

// From a build date in the compiler's eleven-character form "Mmm dd yyyy" (day
// padded with a blank): "." followed by the year's last two digits, the month and
// the day as two digits each; "Dec 25 2021" gives ".211225", "Mar  9 2020"
// ".200309". The month is found by testing the name's letters (third letter
// first), so a name that none of the tests recognises counts as December. A text
// of any other length gives an empty text.
std::string FormatBuildDateText(std::string_view buildDate);

}  // namespace korvane
