#pragma once
// The 22 alignment parameters in their one canonical order (the order of the
// settings file): TLX1, TLY1, TRX1, TRY1, the same four of TV2..TV4, then warp
// ratio H/V, warp position H/V, loop range, loop time. The table gives each its
// short name, its kind and output, its range and its start value.

#include <array>
#include <string_view>

namespace korvane {

enum class ParamKind { TopLeftX, TopLeftY, TopRightX, TopRightY, WarpRatioH, WarpRatioV, WarpPosH, WarpPosV, LoopRange, LoopTime };

struct ParamInfo {
    std::string_view name;           // "TLX1": kind letters and output, or "WRH", "LT"...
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
    {"TLX1", ParamKind::TopLeftX, 1, 0, 1920, 0},
    {"TLY1", ParamKind::TopLeftY, 1, 0, 1080, 0},
    {"TRX1", ParamKind::TopRightX, 1, 0, 1920, 1920},
    {"TRY1", ParamKind::TopRightY, 1, 0, 1080, 0},
    {"TLX2", ParamKind::TopLeftX, 2, 0, 1920, 0},
    {"TLY2", ParamKind::TopLeftY, 2, 0, 1080, 0},
    {"TRX2", ParamKind::TopRightX, 2, 0, 1920, 1920},
    {"TRY2", ParamKind::TopRightY, 2, 0, 1080, 0},
    {"TLX3", ParamKind::TopLeftX, 3, 0, 1920, 0},
    {"TLY3", ParamKind::TopLeftY, 3, 0, 1080, 0},
    {"TRX3", ParamKind::TopRightX, 3, 0, 1920, 1920},
    {"TRY3", ParamKind::TopRightY, 3, 0, 1080, 0},
    {"TLX4", ParamKind::TopLeftX, 4, 0, 1920, 0},
    {"TLY4", ParamKind::TopLeftY, 4, 0, 1080, 0},
    {"TRX4", ParamKind::TopRightX, 4, 0, 1920, 1920},
    {"TRY4", ParamKind::TopRightY, 4, 0, 1080, 0},
    {"WRH", ParamKind::WarpRatioH, 0, 25, 200, 100},
    {"WRV", ParamKind::WarpRatioV, 0, 25, 200, 100},
    {"WPH", ParamKind::WarpPosH, 0, 0, 100, 50},
    {"WPV", ParamKind::WarpPosV, 0, 0, 100, 50},
    {"LR", ParamKind::LoopRange, 0, 0, 10, 0},
    {"LT", ParamKind::LoopTime, 0, 0, 600, 0},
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
