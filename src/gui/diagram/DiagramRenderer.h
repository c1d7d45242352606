#pragma once
// Draws the layout diagram onto an image: a white ground, the hatched yellow area
// of a 1920 x 1080 output, and each output's outline in its colour.

#include "gui/diagram/DiagramGeometry.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <array>

namespace korvane {

// The two top corners of one output, as the sliders hold them.
struct OutputTopCorners {
    DiagramPoint topLeft;
    DiagramPoint topRight;
};

// Outline colours of TV1..TV4 (also the colours of the output group titles).
inline const std::array<QColor, 4> OutputColours = {
    QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 0, 255)};
inline const QColor OutputAreaColour(255, 255, 0);

// The isotropic mapping of drawing coordinates (output pixels) onto an image of the
// given size: one scale for both axes, min(W / trunc(4.2 W), H / (4 H)), after an
// offset of (40, 18) drawing units; 1 / 4.2 for the 480 x 270 image.
double diagramScale(QSize imageSize);
// The image pixel a drawing point falls on (rounded to the nearest pixel).
QPoint diagramToImage(DiagramPoint point, QSize imageSize);

// Redraws the whole image. TV1 is drawn first and TV4 last, so later outlines lie
// over earlier ones; with singleOutputMode only TV1 is drawn. An output whose top
// corners coincide is left out.
void renderLayoutDiagram(QImage& image, const std::array<OutputTopCorners, 4>& outputs, bool singleOutputMode);

}  // namespace korvane
