#pragma once
// The editing rules of the diagram's corner handles, without widgets: which handles
// there are and in what order Tab visits them, which handle lies under the pointer,
// where a dragged corner goes (axis constraint, snapping, the corner's range) and
// where a nudge takes it. The diagram view asks; the parameter set decides what a
// move finally does (shift mode, refused moves).
//
// Positions are output pixels (the corner values); the pointer is given in image
// pixels of the view, which the diagram's mapping turns into output pixels.

#include "gui/diagram/DiagramRenderer.h"

#include <QPointF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace korvane {

// One output's top-left or top-right corner.
struct CornerHandle {
    int output = 1;  // 1..4
    bool topLeft = true;
    bool operator==(const CornerHandle&) const = default;
};

constexpr int CornerHandleCount = 8;
// TV1 top-left, TV1 top-right, TV2 top-left, ... : Tab's order and the index of
// the handle's accessible object.
constexpr int handleIndex(CornerHandle handle) { return (handle.output - 1) * 2 + (handle.topLeft ? 0 : 1); }
constexpr CornerHandle handleAtIndex(int index) { return {index / 2 + 1, index % 2 == 0}; }
// The parameters of the handle's X and Y values.
int handleParamX(CornerHandle handle);
int handleParamY(CornerHandle handle);
// Named as its sliders are: "TV2 top-left".
QString handleName(CornerHandle handle);

// The corners as the parameter set holds them, and what of them takes input.
struct CornerLayout {
    std::array<OutputTopCorners, 4> corners{};
    // Outputs in use show their handles (TV2..TV4 not in single-output mode).
    std::array<bool, 4> inUse{true, true, true, true};
    // Handles that take input: their output in use, not a top-right corner that
    // follows its top-left one in shift mode.
    std::array<bool, CornerHandleCount> movable{true, true, true, true, true, true, true, true};
    // The corners' range: 0..maxX and 0..maxY, as their sliders have it.
    int maxX = 1920;
    int maxY = 1080;

    DiagramPoint position(CornerHandle handle) const;
    bool shown(CornerHandle handle) const { return inUse[handle.output - 1]; }
    bool isMovable(CornerHandle handle) const { return shown(handle) && movable[handleIndex(handle)]; }
    // The handles shown, in Tab's order.
    std::vector<CornerHandle> shownHandles() const;
    DiagramPoint clamped(DiagramPoint point) const;
    bool operator==(const CornerLayout&) const = default;
};

// The handle whose marker lies within radius image pixels of point (image pixels),
// the nearest one; among handles at the same spot the selected one wins, then the
// one drawn last (the higher output, as its outline lies on top).
std::optional<CornerHandle> handleUnder(const CornerLayout& layout, const DiagramMapping& mapping, QPointF point,
                                        std::optional<CornerHandle> selected, double radius);

// The next movable handle after current in Tab's order (before it when !forward),
// round the end; the first (last) one when nothing is selected. Nothing when no
// handle is movable.
std::optional<CornerHandle> nextHandle(const CornerLayout& layout, std::optional<CornerHandle> current, bool forward);

// The handle moved by (dx, dy) output pixels, held in its range.
DiagramPoint nudged(const CornerLayout& layout, CornerHandle handle, int dx, int dy);

// One drag of a handle, from the press to the release. The corner keeps its offset
// from the pointer (taking it never makes it jump) and follows the pointer in
// output pixels.
class CornerDrag {
public:
    struct Options {
        // Keep the move on the axis along which the pointer went further.
        bool keepAxis = false;
        bool snap = true;
        // How near, in image pixels, a corner must come to snap.
        double snapRadius = 6;
    };

    // layout as it was when the handle was taken; press in image pixels.
    CornerDrag(const CornerLayout& layout, CornerHandle handle, const DiagramMapping& mapping, QPointF press);

    CornerHandle handle() const { return handle_; }
    // Where the corner goes for the pointer at point (image pixels).
    DiagramPoint target(QPointF point, const Options& options) const;

private:
    // The points a corner snaps to: every corner of the other outputs' outlines and
    // the corners of the 1920 x 1080 area; its edges snap each axis on its own.
    std::vector<QPointF> snapPoints() const;

    CornerLayout layout_;
    CornerHandle handle_;
    DiagramMapping mapping_;
    QPointF pressDrawing_;
    DiagramPoint start_;
};

}  // namespace korvane
