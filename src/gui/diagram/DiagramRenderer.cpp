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

QPoint diagramToImage(DiagramPoint point, QSize imageSize)
{
    const double s = diagramScale(imageSize);
    return {static_cast<int>(std::lround((point.x + OffsetX) * s)),
            static_cast<int>(std::lround((point.y + OffsetY) * s))};
}

void renderLayoutDiagram(QImage& image, const std::array<OutputTopCorners, 4>& outputs, bool singleOutputMode)
{
    const QSize size = image.size();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Everything is mapped to whole image pixels first and drawn unscaled, so the
    // lines stay one pixel wide and the hatch keeps its 8-pixel pitch.
    painter.fillRect(image.rect(), Qt::white);

    const QPoint areaTopLeft = diagramToImage(AreaTopLeft, size);
    const QPoint areaEnd = diagramToImage(AreaBottomRight, size);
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
        const QPolygon polygon({diagramToImage(outline->topLeft, size), diagramToImage(outline->topRight, size),
                                diagramToImage(outline->bottomRight, size), diagramToImage(outline->bottomLeft, size)});
        painter.drawPolygon(polygon);
    }
}

}  // namespace korvane
