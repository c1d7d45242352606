/*
 * Formats the caption's version and build-date parts. The date is read from fixed character
 * positions once its length is eleven, and a helper turns the month name into two digits.
 */
#include "core/texts/BuildInfo.h"

namespace korvane {

std::string FormatVersionText(int major, int minor, int release, int build)
{
    return "  V" + std::to_string(major) + "." + std::to_string(minor) + std::to_string(release) +
           std::to_string(build);
}

namespace {

// The month of an English three-letter month name, tested by its letters.
const char* monthNumber(char first, char second, char third)
{
    // The third letter alone identifies most months. Only 'n' (Jan, Jun) and 'r' (Mar, Apr) need a
    // further test: Jun has 'u' second, so it gives "06", and Apr starts with 'A', so it gives
    // "04".
    switch (third) {
    case 'n':
        return second == 'a' ? "01" : "06";  // Jan, Jun
    case 'b':
        return "02";
    case 'r':
        return first == 'M' ? "03" : "04";  // Mar, Apr
    case 'y':
        return "05";
    case 'l':
        return "07";
    case 'g':
        return "08";
    case 'p':
        return "09";
    case 't':
        return "10";
    case 'v':
        return "11";
    default:
        return "12";
    }
}

}  // namespace

std::string FormatBuildDateText(std::string_view buildDate)
{
    if (buildDate.size() != 11)
        return std::string();
    std::string text = ".";
    text += buildDate.substr(9, 2);
    text += monthNumber(buildDate[0], buildDate[1], buildDate[2]);
    text += buildDate[4] == ' ' ? '0' : buildDate[4];
    text += buildDate[5];
    return text;
}

}  // namespace korvane
