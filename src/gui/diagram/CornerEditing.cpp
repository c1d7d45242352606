/*
 * Implements the corner handles' editing rules without widgets: a handle's parameters and name,
 * hit-testing the pointer against shown handles, Tab navigation over movable handles, keyboard
 * nudges and drag targets. A CornerDrag copies the layout and mapping at the press and keeps the
 * press point in drawing units and the corner's start. Each target call therefore measures the
 * pointer's whole movement since the press and adds it to that start, rather than adding up small
 * moves. Snapping tries whole points first, then each axis alone, and every result passes through
 * CornerLayout::clamped.
 */
#include "gui/diagram/CornerEditing.h"

#include "core/params/ParameterTable.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// The output area a corner snaps to the edges of; the diagram draws it at this size
// whatever the output resolution.
constexpr int AreaWidth = 1920;
constexpr int AreaHeight = 1080;

ParamKind kindX(CornerHandle handle) { return handle.topLeft ? ParamKind::TopLeftX : ParamKind::TopRightX; }
ParamKind kindY(CornerHandle handle) { return handle.topLeft ? ParamKind::TopLeftY : ParamKind::TopRightY; }

// value moved onto the nearest of targets within radius, or left as it is.
double snapAxis(double value, const std::vector<double>& targets, double radius)
{
    // The search starts at radius with "<=", so a target exactly radius away still snaps, and of
    // two targets at the same distance the later one wins. Example: value 1915, targets {0, 1920},
    // radius 25 gives 1920.
    double best = value;
    double bestDistance = radius;
    for (double target : targets) {
        const double distance = std::abs(value - target);
        if (distance <= bestDistance) {
            best = target;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace

int handleParamX(CornerHandle handle) { return param::corner(handle.output, kindX(handle)); }
int handleParamY(CornerHandle handle) { return param::corner(handle.output, kindY(handle)); }

QString handleName(CornerHandle handle)
{
    return QStringLiteral("TV%1 %2").arg(handle.output).arg(handle.topLeft ? QStringLiteral("top-left")
                                                                            : QStringLiteral("top-right"));
}

DiagramPoint CornerLayout::position(CornerHandle handle) const
{
    // output is expected in 1..4; it indexes corners from 0.
    const OutputTopCorners& output = corners[handle.output - 1];
    return handle.topLeft ? output.topLeft : output.topRight;
}

std::vector<CornerHandle> CornerLayout::shownHandles() const
{
    std::vector<CornerHandle> handles;
    // Walking indices 0..7 puts the result in Tab's order; handles of outputs not in use are
    // skipped.
    for (int index = 0; index < CornerHandleCount; ++index)
        if (shown(handleAtIndex(index)))
            handles.push_back(handleAtIndex(index));
    return handles;
}

DiagramPoint CornerLayout::clamped(DiagramPoint point) const
{
    // Example with maxX 1920, maxY 1080: (1930, -4) becomes (1920, 0).
    return {std::clamp(point.x, 0, maxX), std::clamp(point.y, 0, maxY)};
}

std::optional<CornerHandle> handleUnder(const CornerLayout& layout, const DiagramMapping& mapping, QPointF point,
                                        std::optional<CornerHandle> selected, double radius)
{
    std::optional<CornerHandle> best;
    double bestDistance = radius;
    // Later handles are checked first, so that of two at the same distance the one
    // drawn on top wins; the selected one is checked before all.
    std::vector<CornerHandle> order = layout.shownHandles();
    // After the reverse the selected handle is rotated to the front, while the others keep their
    // reversed order.
    std::reverse(order.begin(), order.end());
    if (selected) {
        const auto at = std::find(order.begin(), order.end(), *selected);
        if (at != order.end())
            std::rotate(order.begin(), at, at + 1);
    }
    for (CornerHandle handle : order) {
        const DiagramPoint corner = layout.position(handle);
        const QPointF delta = mapping.toImage(QPointF(corner.x, corner.y)) - point;
        // Distance is the larger of the two axis distances in image pixels, so the hit area is a
        // square like the marker.
        const double distance = std::max(std::abs(delta.x()), std::abs(delta.y()));
        // A strictly nearer handle always replaces the best; an equal distance counts only while
        // nothing is found. A tie therefore stays with the earlier handle in order: the selected
        // one, then the one drawn last.
        if (distance < bestDistance || (!best && distance <= bestDistance)) {
            best = handle;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<CornerHandle> nextHandle(const CornerLayout& layout, std::optional<CornerHandle> current, bool forward)
{
    // A step of CornerHandleCount - 1 is one step back modulo 8, so the index never goes negative.
    const int step = forward ? 1 : CornerHandleCount - 1;
    // With nothing selected, the start is chosen so the first step lands on index 0 going forward
    // (7 + 1 mod 8) or on 7 going back (0 + 7).
    int index = current ? handleIndex(*current) : (forward ? CornerHandleCount - 1 : 0);
    // At most eight tries; current itself comes last, so a selected handle that is the only
    // movable one is returned again.
    for (int tried = 0; tried < CornerHandleCount; ++tried) {
        index = (index + step) % CornerHandleCount;
        if (layout.isMovable(handleAtIndex(index)))
            return handleAtIndex(index);
    }
    return std::nullopt;
}

DiagramPoint nudged(const CornerLayout& layout, CornerHandle handle, int dx, int dy)
{
    const DiagramPoint at = layout.position(handle);
    // At the range's edge the result equals the current position, which the view then treats as no
    // move.
    return layout.clamped({at.x + dx, at.y + dy});
}

// layout and mapping are stored by value, so later layout or zoom changes do not affect a drag
// already running.
CornerDrag::CornerDrag(const CornerLayout& layout, CornerHandle handle, const DiagramMapping& mapping, QPointF press)
    : layout_(layout), handle_(handle), mapping_(mapping), pressDrawing_(mapping.toDrawing(press)),
      start_(layout.position(handle))
{
}

DiagramPoint CornerDrag::target(QPointF point, const Options& options) const
{
    // The pointer's displacement since the press, in output pixels; adding it to start_ keeps the
    // grab offset.
    const QPointF moved = mapping_.toDrawing(point) - pressDrawing_;
    // With the axis kept, the axis the pointer went less far along stays put.
    const bool holdX = options.keepAxis && std::abs(moved.x()) < std::abs(moved.y());
    const bool holdY = options.keepAxis && !holdX;
    double x = holdX ? start_.x : start_.x + moved.x();
    double y = holdY ? start_.y : start_.y + moved.y();

    if (options.snap) {
        // The radius converted from image to output pixels. Example: 6 image pixels at the default
        // 480 / 2016 scale and zoom 1 gives 25.2 output pixels.
        const double radius = options.snapRadius / mapping_.pixelsPerUnit();
        const std::vector<QPointF> points = snapPoints();
        std::optional<QPointF> corner;
        double nearest = radius;
        for (const QPointF& p : points) {
            const double distance = std::max(std::abs(p.x() - x), std::abs(p.y() - y));
            // Point snapping applies only to free moves; a kept move must not jump along its held
            // axis.
            if (!options.keepAxis && distance <= nearest) {
                corner = p;
                nearest = distance;
            }
        }
        if (corner) {
            x = corner->x();
            y = corner->y();
        } else {
            // Each free axis snaps to an edge of the area; a kept move also lines up
            // with the other corners along its one axis.
            std::vector<double> xs{0, AreaWidth}, ys{0, AreaHeight};
            if (options.keepAxis) {
                for (const QPointF& p : points) {
                    xs.push_back(p.x());
                    ys.push_back(p.y());
                }
            }
            if (!holdX)
                x = snapAxis(x, xs, radius);
            if (!holdY)
                y = snapAxis(y, ys, radius);
        }
    }
    // Rounded to the nearest output pixel, then held in the corner's range.
    return layout_.clamped({static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))});
}

std::vector<QPointF> CornerDrag::snapPoints() const
{
    // The area's four corners come first, then the outline corners of each other output in use.
    // The dragged output is skipped so it cannot snap to its own outline, and coincident top
    // corners give no points.
    std::vector<QPointF> points{{0, 0}, {AreaWidth, 0}, {0, AreaHeight}, {AreaWidth, AreaHeight}};
    for (int output = 1; output <= 4; ++output) {
        if (output == handle_.output || !layout_.inUse[output - 1])
            continue;
        const OutputTopCorners& corners = layout_.corners[output - 1];
        const auto outline = outlineFromTopCorners(corners.topLeft, corners.topRight);
        if (!outline)
            continue;
        for (const DiagramPoint p : {outline->topLeft, outline->topRight, outline->bottomRight, outline->bottomLeft})
            points.emplace_back(p.x, p.y);
    }
    return points;
}

}  // namespace korvane
