#include "DiagramTestUtil.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using test::colourNear;
using test::countColour;
using test::DiagramImageSize;

const OutputTopCorners StartCorners{{0, 0}, {1920, 0}};

// Four outlines that neither touch nor cross at their edge middles.
const std::array<OutputTopCorners, 4> DistinctOutputs = {{
    {{100, 50}, {1700, 50}},     // TV1: level, 16:9 below
    {{0, 0}, {1600, 300}},       // TV2: sloping, partly outside the output area
    {{300, 300}, {1100, 300}},   // TV3
    {{1800, 1000}, {1000, 1000}} // TV4: reversed, outline above its top edge
}};

QImage render(const std::array<OutputTopCorners, 4>& outputs, bool singleOutputMode = false)
{
    QImage image(DiagramImageSize, QImage::Format_RGB32);
    image.fill(Qt::black);  // the drawing must cover all of it
    renderLayoutDiagram(image, outputs, singleOutputMode);
    return image;
}

TEST(DiagramMapping, IsotropicScaleAndOffset)
{
    EXPECT_DOUBLE_EQ(diagramScale(DiagramImageSize), 480.0 / 2016.0);
    EXPECT_EQ(diagramToImage({0, 0}, DiagramImageSize), QPoint(10, 4));
    EXPECT_EQ(diagramToImage({1920, 1080}, DiagramImageSize), QPoint(467, 261));
    EXPECT_EQ(diagramToImage({-40, -18}, DiagramImageSize), QPoint(0, 0));
}

TEST(DiagramRender, EachOutlineLiesOnItsCornersInItsColour)
{
    const QImage image = render(DistinctOutputs);
    for (int n = 0; n < 4; ++n) {
        const auto outline = outlineFromTopCorners(DistinctOutputs[n].topLeft, DistinctOutputs[n].topRight);
        ASSERT_TRUE(outline);
        for (const QPoint p : test::outlineEdgeMiddles(*outline)) {
            if (!image.rect().contains(p))
                continue;  // TV2's left side lies outside the image
            EXPECT_TRUE(colourNear(image, p, OutputColours[n])) << "TV" << n + 1 << " at " << p.x() << "," << p.y();
        }
        EXPECT_EQ(image.pixel(diagramToImage(outline->topLeft, DiagramImageSize)), OutputColours[n].rgb())
            << "TV" << n + 1 << " top-left corner";
    }
    EXPECT_EQ(countColour(image, Qt::black), 0);
}

TEST(DiagramRender, OutputAreaIsHatchedOnWhite)
{
    const QImage image = render({StartCorners, StartCorners, StartCorners, StartCorners});
    // Inside the area: yellow hatch lines with white between them.
    const QRect inside(60, 60, 64, 64);
    const int yellow = countColour(image, OutputAreaColour, inside);
    const int white = countColour(image, Qt::white, inside);
    EXPECT_GT(yellow, inside.width() * inside.height() / 10);
    EXPECT_GT(white, inside.width() * inside.height() / 2);
    EXPECT_EQ(yellow + white, inside.width() * inside.height());
    // Outside the area the ground is white.
    EXPECT_EQ(countColour(image, Qt::white, QRect(0, 0, 480, 3)), 480 * 3);
    EXPECT_EQ(countColour(image, Qt::white, QRect(470, 0, 10, 270)), 10 * 270);
    EXPECT_EQ(countColour(image, Qt::white, QRect(0, 264, 480, 6)), 480 * 6);
}

TEST(DiagramRender, LaterOutputsLieOverEarlierOnes)
{
    // At start all four outlines coincide with the area's edge; TV4's colour shows.
    const QImage image = render({StartCorners, StartCorners, StartCorners, StartCorners});
    EXPECT_TRUE(colourNear(image, test::edgeMiddle({0, 0}, {1920, 0}), OutputColours[3], 0));
    EXPECT_TRUE(colourNear(image, test::edgeMiddle({0, 1080}, {0, 0}), OutputColours[3], 0));
    EXPECT_GT(countColour(image, OutputColours[3]), 1000);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(countColour(image, OutputColours[n]), 0) << "TV" << n + 1;
}

TEST(DiagramRender, SingleOutputModeDrawsOnlyTv1)
{
    const QImage image = render(DistinctOutputs, true);
    EXPECT_GT(countColour(image, OutputColours[0]), 0);
    for (int n = 1; n < 4; ++n)
        EXPECT_EQ(countColour(image, OutputColours[n]), 0) << "TV" << n + 1;
    // The area's own yellow edge shows where no outline covers it.
    EXPECT_EQ(image.pixel(test::edgeMiddle({1, 0}, {1919, 0})), OutputAreaColour.rgb());
}

TEST(DiagramRender, OutputWithCoincidentCornersIsLeftOut)
{
    auto outputs = DistinctOutputs;
    outputs[1] = {{500, 500}, {500, 500}};
    const QImage image = render(outputs);
    EXPECT_EQ(countColour(image, OutputColours[1]), 0);
    for (int n : {0, 2, 3})
        EXPECT_GT(countColour(image, OutputColours[n]), 100) << "TV" << n + 1;
}

}  // namespace
}  // namespace korvane
