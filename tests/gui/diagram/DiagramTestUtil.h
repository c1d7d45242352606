#pragma once
// Pixel probes for the diagram tests.

#include "gui/diagram/DiagramRenderer.h"
#include "gui/diagram/DiagramView.h"

#include <QImage>

#include <algorithm>
#include <vector>

namespace korvane::test {

inline const QSize DiagramImageSize(480, 270);

// Whether a pixel of the colour lies within one pixel of p (lines between mapped
// corners may pass a pixel beside the exact midpoint).
inline bool colourNear(const QImage& image, QPoint p, const QColor& colour, int radius = 1)
{
    for (int y = p.y() - radius; y <= p.y() + radius; ++y)
        for (int x = p.x() - radius; x <= p.x() + radius; ++x)
            if (image.valid(x, y) && image.pixel(x, y) == colour.rgb())
                return true;
    return false;
}

inline int countColour(const QImage& image, const QColor& colour, QRect region = {})
{
    if (region.isNull())
        region = image.rect();
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (image.pixel(x, y) == colour.rgb())
                ++count;
    return count;
}

// The image pixel halfway along the edge from a to b.
inline QPoint edgeMiddle(DiagramPoint a, DiagramPoint b)
{
    const QPoint pa = diagramToImage(a, DiagramImageSize);
    const QPoint pb = diagramToImage(b, DiagramImageSize);
    return (pa + pb) / 2;
}

// The four edge middles of an output's outline.
inline std::array<QPoint, 4> outlineEdgeMiddles(const OutlineCorners& o)
{
    return {edgeMiddle(o.topLeft, o.topRight), edgeMiddle(o.topRight, o.bottomRight),
            edgeMiddle(o.bottomRight, o.bottomLeft), edgeMiddle(o.bottomLeft, o.topLeft)};
}

// The pixels in which what view shows differs from picture, apart from where the
// view draws its handles and the outputs' names beside the top-left ones.
inline int pixelsDifferingOutsideOverlay(DiagramView& view, const QImage& picture)
{
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<QRect> overlay;
    for (const CornerHandle handle : view.corners().shownHandles()) {
        const QRect marker = view.handleRect(handle).adjusted(-4, -4, 4, 4);
        overlay.push_back(marker);
        if (handle.topLeft)  // the names, stacked below-right of the handle
            overlay.emplace_back(marker.topLeft(), QSize(70, 110));
    }
    int differing = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const bool covered =
                std::any_of(overlay.begin(), overlay.end(), [&](const QRect& r) { return r.contains(x, y); });
            if (!covered && shown.pixel(x, y) != picture.pixel(x, y))
                ++differing;
        }
    return differing;
}

}  // namespace korvane::test
