#pragma once
// The outline of one output's picture in the layout diagram: the rectangle of
// aspect 16:9 whose top edge joins the output's top-left and top-right corners.
// Its two other corners lie a quarter turn clockwise (on the screen, Y down) from
// the top edge, so below it when the top-right corner lies right of the top-left.

#include <array>
#include <optional>

namespace korvane {

struct DiagramPoint {
    int x = 0;
    int y = 0;
    bool operator==(const DiagramPoint&) const = default;
};

// The four corners in drawing order: top-left, top-right, bottom-right, bottom-left.
struct OutlineCorners {
    DiagramPoint topLeft;
    DiagramPoint topRight;
    DiagramPoint bottomRight;
    DiagramPoint bottomLeft;
    bool operator==(const OutlineCorners&) const = default;
};

// The outline built from the two top corners, in output pixels. Coincident corners
// give no direction and so no outline.
//
// The intermediate values dx, dy, len, h, u and v are each rounded to single
// precision, while the final products and sums are formed in double precision and
// cut toward zero; this reproduces the exact pixels of the device's own drawing
// (a 1600 x 300 top edge from the origin ends its left side at y 899, not 900).
std::optional<OutlineCorners> outlineFromTopCorners(DiagramPoint topLeft, DiagramPoint topRight);

}  // namespace korvane
