#pragma once
// Draws the layout diagram onto an image: a white ground, the hatched yellow area
// of a 1920 x 1080 output, and each output's outline in its colour.

#include "gui/diagram/DiagramGeometry.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <array>

namespace korvane {

// The two top corners of one output, as the sliders hold them.
struct OutputTopCorners {
    DiagramPoint topLeft;
    DiagramPoint topRight;
    bool operator==(const OutputTopCorners&) const = default;
};

// Outline colours of TV1..TV4 (also the colours of the output group titles).
inline const std::array<QColor, 4> OutputColours = {
    QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 0, 255)};
inline const QColor OutputAreaColour(255, 255, 0);

// The isotropic mapping of drawing coordinates (output pixels) onto an image of the
// given size: one scale for both axes, min(W / trunc(4.2 W), H / (4 H)), after an
// offset of (40, 18) drawing units; 1 / 4.2 for the 480 x 270 image.
double diagramScale(QSize imageSize);

// Where drawing coordinates fall on an image: image pixel = (drawing point + (40, 18))
// x scale x zoom + pan. The default mapping of an image (zoom 1, no pan) is the one
// the diagram has always used, so a drawing at zoom 1 is pixel for pixel the same
// whatever the zoom code around it does.
struct DiagramMapping {
    double scale = 480.0 / 2016.0;
    double zoom = 1.0;
    QPointF pan;  // image pixels

    static DiagramMapping forImage(QSize imageSize) { return {diagramScale(imageSize), 1.0, {}}; }
    // Image pixels per output pixel.
    double pixelsPerUnit() const { return scale * zoom; }
    // The exact (unrounded) image position of a drawing point, and back.
    QPointF toImage(QPointF point) const;
    QPointF toDrawing(QPointF imagePoint) const;
    bool operator==(const DiagramMapping&) const = default;
};

// The image pixel a drawing point falls on (rounded to the nearest pixel).
QPoint diagramToImage(DiagramPoint point, QSize imageSize);
QPoint diagramToImage(DiagramPoint point, const DiagramMapping& mapping);

// Redraws the whole image. TV1 is drawn first and TV4 last, so later outlines lie
// over earlier ones; with singleOutputMode only TV1 is drawn. An output whose top
// corners coincide is left out. Without a mapping the image's default one is used.
void renderLayoutDiagram(QImage& image, const std::array<OutputTopCorners, 4>& outputs, bool singleOutputMode);
void renderLayoutDiagram(QImage& image, const std::array<OutputTopCorners, 4>& outputs, bool singleOutputMode,
                         const DiagramMapping& mapping);

}  // namespace korvane
