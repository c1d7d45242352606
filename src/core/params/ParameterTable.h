#pragma once
// The 22 alignment parameters in their one canonical order (the order of the
// settings file): TLX1, TLY1, TRX1, TRY1, the same four of TV2..TV4, then warp
// ratio H/V, warp position H/V, loop range, loop time. Each value lives in one
// slider of the main window; this table says which, with its range and start value.

#include <array>
#include <string_view>

namespace korvane {

enum class ParamKind { TopLeftX, TopLeftY, TopRightX, TopRightY, WarpRatioH, WarpRatioV, WarpPosH, WarpPosV, LoopRange, LoopTime };

struct ParamInfo {
    std::string_view slider;         // object name of the slider
    std::string_view display;        // object name of the edit box or value label
    bool displayIsEdit;              // edit box (true) or label (false)
    ParamKind kind;
    int output;                      // 1..4 for corner values, 0 otherwise
    int minimum;
    int maximum;                     // design maximum (corner maxima follow the output resolution)
    int start;
};

constexpr int ParamCount = 22;
constexpr int CornerParamCount = 16;

// Index of a parameter in the canonical order.
namespace param {
constexpr int corner(int output, ParamKind kind) { return (output - 1) * 4 + static_cast<int>(kind); }
constexpr int WRH = 16, WRV = 17, WPH = 18, WPV = 19, LR = 20, LT = 21;
}  // namespace param

constexpr int DefaultOutputMaxX = 1920;
constexpr int DefaultOutputMaxY = 1080;

inline constexpr std::array<ParamInfo, ParamCount> Params = {{
    {"TLX1Bar", "TLX1Edit", true, ParamKind::TopLeftX, 1, 0, 1920, 0},
    {"TLY1Bar", "TLY1Edit", true, ParamKind::TopLeftY, 1, 0, 1080, 0},
    {"TRX1Bar", "TRX1Edit", true, ParamKind::TopRightX, 1, 0, 1920, 1920},
    {"TRY1Bar", "TRY1Edit", true, ParamKind::TopRightY, 1, 0, 1080, 0},
    {"TLX2Bar", "TLX2Edit", true, ParamKind::TopLeftX, 2, 0, 1920, 0},
    {"TLY2Bar", "TLY2Edit", true, ParamKind::TopLeftY, 2, 0, 1080, 0},
    {"TRX2Bar", "TRX2Edit", true, ParamKind::TopRightX, 2, 0, 1920, 1920},
    {"TRY2Bar", "TRY2Edit", true, ParamKind::TopRightY, 2, 0, 1080, 0},
    {"TLX3Bar", "TLX3Edit", true, ParamKind::TopLeftX, 3, 0, 1920, 0},
    {"TLY3Bar", "TLY3Edit", true, ParamKind::TopLeftY, 3, 0, 1080, 0},
    {"TRX3Bar", "TRX3Edit", true, ParamKind::TopRightX, 3, 0, 1920, 1920},
    {"TRY3Bar", "TRY3Edit", true, ParamKind::TopRightY, 3, 0, 1080, 0},
    {"TLX4Bar", "TLX4Edit", true, ParamKind::TopLeftX, 4, 0, 1920, 0},
    {"TLY4Bar", "TLY4Edit", true, ParamKind::TopLeftY, 4, 0, 1080, 0},
    {"TRX4Bar", "TRX4Edit", true, ParamKind::TopRightX, 4, 0, 1920, 1920},
    {"TRY4Bar", "TRY4Edit", true, ParamKind::TopRightY, 4, 0, 1080, 0},
    {"WRHBar", "WRHVal", false, ParamKind::WarpRatioH, 0, 25, 200, 100},
    {"WRVBar", "WRVVal", false, ParamKind::WarpRatioV, 0, 25, 200, 100},
    {"WPHBar", "WPHEdit", true, ParamKind::WarpPosH, 0, 0, 100, 50},
    {"WPVBar", "WPVEdit", true, ParamKind::WarpPosV, 0, 0, 100, 50},
    {"LRBar", "LRVal", false, ParamKind::LoopRange, 0, 0, 10, 0},
    {"LTBar", "LTEdit", true, ParamKind::LoopTime, 0, 0, 600, 0},
}};

constexpr bool isCorner(ParamKind k) { return k <= ParamKind::TopRightY; }
constexpr bool isHorizontalCorner(ParamKind k) { return k == ParamKind::TopLeftX || k == ParamKind::TopRightX; }
constexpr bool isTopLeft(ParamKind k) { return k == ParamKind::TopLeftX || k == ParamKind::TopLeftY; }

// Letter of a corner value in a corner command: 'X', 'Y', 'U', 'V'.
constexpr char cornerLetter(ParamKind k)
{
    switch (k) {
    case ParamKind::TopLeftX: return 'X';
    case ParamKind::TopLeftY: return 'Y';
    case ParamKind::TopRightX: return 'U';
    default: return 'V';
    }
}

}  // namespace korvane
