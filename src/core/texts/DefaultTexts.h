#pragma once
// The 36 interface texts in English, index for index the keys "Str0".."Str35" of UI.INI.

#include <array>
#include <string_view>

namespace korvane {

constexpr int UiTextCount = 36;

inline constexpr std::array<std::string_view, UiTextCount> DefaultUiTexts = {
    "Korvane Align Tool",          // 0  window caption
    "TV1", "TV2", "TV3", "TV4",    // 1..4 output groups
    "Warp Ratio",                  // 5
    "Warp Position",               // 6
    "Index 1", "Index 2", "Index 3", "Index 4", "Index 5",  // 7..11 memory slots
    "Connect",                     // 12 connect button, no link open
    "Close",                       // 13 connect button, link open
    "Write",                       // 14
    "Read",                        // 15
    "Reset",                       // 16
    "Profile",                     // 17
    "Load",                        // 18
    "Save",                        // 19
    "Real Time",                   // 20
    "Please wait...............",  // 21 waiting panel
    "Top Left",                    // 22
    "Top Right",                   // 23
    "Loop Range",                  // 24
    "Loop Time",                   // 25
    "Diagram",                     // 26
    "Save Setting",                // 27
    "Load Setting",                // 28
    "Index 6", "Index 7", "Index 8", "Index 9", "Index 10",  // 29..33
    "Shift mode",                  // 34
    "Communication Error !!",      // 35 reply timeout message
};

// Indices used by name in the code.
namespace uitext {
constexpr int Title = 0;
constexpr int Connect = 12;
constexpr int Close = 13;
constexpr int CommunicationError = 35;
}  // namespace uitext

}  // namespace korvane
