/*
 * Builds the 16:9 outline from the two top corners: the top edge's direction turned a quarter turn
 * gives the sides' direction, and the edge length times 9/16 gives their length.
 */
#include "gui/diagram/DiagramGeometry.h"

#include <cmath>

namespace korvane {

std::optional<OutlineCorners> outlineFromTopCorners(DiagramPoint topLeft, DiagramPoint topRight)
{
    const int x1 = topLeft.x, y1 = topLeft.y;
    const int x2 = topRight.x, y2 = topRight.y;
    // Equal corners give a zero length, which the divisions below would need.
    if (x1 == x2 && y1 == y2)
        return std::nullopt;

    // Each of these is stored in single precision on purpose.
    const float dx = static_cast<float>(x2 - x1);
    const float dy = static_cast<float>(y1 - y2);
    const float len = static_cast<float>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
    // 9 × 0.0625 is 9/16. Example: a 1600-pixel top edge gives h = 900.
    const float h = static_cast<float>(static_cast<double>(len) * 9.0 * 0.0625);  // height of a 16:9 picture
    // (u, v) is the unit vector from the top edge to the bottom edge. Example: a level edge left
    // to right gives (0, 1), straight down.
    const float u = static_cast<float>(static_cast<double>(dy) / len);
    const float v = static_cast<float>(static_cast<double>(dx) / len);

    // Double-precision products and sums, cut toward zero.
    auto cut = [](double value) { return static_cast<int>(std::trunc(value)); };
    const double hu = static_cast<double>(h) * u;
    const double hv = static_cast<double>(h) * v;

    OutlineCorners outline;
    outline.topLeft = topLeft;
    outline.topRight = topRight;
    outline.bottomLeft = {cut(hu + x1), cut(hv + y1)};
    outline.bottomRight = {cut(hu + x2), cut(hv + y2)};
    return outline;
}

}  // namespace korvane
