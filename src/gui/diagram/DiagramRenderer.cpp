#include "gui/diagram/DiagramRenderer.h"

#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <algorithm>
#include <cmath>

namespace korvane {

namespace {
constexpr int OffsetX = 40;
constexpr int OffsetY = 18;
// The output area is drawn at these fixed drawing coordinates whatever the
// output resolution; its right and bottom edges are exclusive.
constexpr DiagramPoint AreaTopLeft{1, 0};
constexpr DiagramPoint AreaBottomRight{1920, 1080};
}  // namespace

double diagramScale(QSize imageSize)
{
    const double w = imageSize.width();
    const double h = imageSize.height();
    return std::min(w / std::trunc(4.2 * w), h / (4.0 * h));
}

QPointF DiagramMapping::toImage(QPointF point) const
{
    // Multiplied by scale first, then by zoom: at zoom 1 this is exactly the
    // product the default drawing has always rounded.
    return {(point.x() + OffsetX) * scale * zoom + pan.x(), (point.y() + OffsetY) * scale * zoom + pan.y()};
}

QPointF DiagramMapping::toDrawing(QPointF imagePoint) const
{
    const double unit = pixelsPerUnit();
    return {(imagePoint.x() - pan.x()) / unit - OffsetX, (imagePoint.y() - pan.y()) / unit - OffsetY};
}

QPoint diagramToImage(DiagramPoint point, QSize imageSize)
{
    return diagramToImage(point, DiagramMapping::forImage(imageSize));
}

QPoint diagramToImage(DiagramPoint point, const DiagramMapping& mapping)
{
    const QPointF at = mapping.toImage(QPointF(point.x, point.y));
    return {static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y()))};
}

void renderLayoutDiagram(QImage& image, const std::array<OutputTopCorners, 4>& outputs, bool singleOutputMode)
{
    renderLayoutDiagram(image, outputs, singleOutputMode, DiagramMapping::forImage(image.size()));
}

void renderLayoutDiagram(QImage& image, const std::array<OutputTopCorners, 4>& outputs, bool singleOutputMode,
                         const DiagramMapping& mapping)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Everything is mapped to whole image pixels first and drawn unscaled, so the
    // lines stay one pixel wide and the hatch keeps its 8-pixel pitch.
    painter.fillRect(image.rect(), Qt::white);

    const QPoint areaTopLeft = diagramToImage(AreaTopLeft, mapping);
    const QPoint areaEnd = diagramToImage(AreaBottomRight, mapping);
    const QRect area(areaTopLeft, QSize(areaEnd.x() - areaTopLeft.x(), areaEnd.y() - areaTopLeft.y()));
    painter.setBackgroundMode(Qt::TransparentMode);  // the white shows between the hatch lines
    painter.fillRect(area, QBrush(OutputAreaColour, Qt::DiagCrossPattern));
    QPen areaPen(OutputAreaColour, 1);
    areaPen.setCosmetic(true);
    painter.setPen(areaPen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area.adjusted(0, 0, -1, -1));  // a stroked rectangle grows by the pen width

    const int count = singleOutputMode ? 1 : 4;
    for (int n = 0; n < count; ++n) {
        const auto outline = outlineFromTopCorners(outputs[n].topLeft, outputs[n].topRight);
        if (!outline)
            continue;  // coincident corners: no direction, nothing to draw
        QPen pen(OutputColours[n], 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        pen.setCosmetic(true);
        painter.setPen(pen);
        const QPolygon polygon({diagramToImage(outline->topLeft, mapping), diagramToImage(outline->topRight, mapping),
                                diagramToImage(outline->bottomRight, mapping), diagramToImage(outline->bottomLeft, mapping)});
        painter.drawPolygon(polygon);
    }
}

}  // namespace korvane
