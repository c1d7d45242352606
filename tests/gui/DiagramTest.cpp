// The "Diagram" box and the diagram window on the main window: showing and hiding
// it, closing it, and what it draws of the parameter set.

#include "diagram/DiagramTestUtil.h"

#include "gui/DiagramWindow.h"
#include "gui/diagram/DiagramView.h"
#include "support/gui/TestWindow.h"
#include "ui_DiagramWindow.h"

#include <QCheckBox>
#include <QScreen>
#include <gtest/gtest.h>

namespace korvane::test {
namespace {

class Diagram : public ::testing::Test {
protected:
    DiagramWindow& diagram() { return w.window().diagramWindow(); }
    QImage picture() { return diagram().picture(); }
    void setTv1(DiagramPoint topLeft, DiagramPoint topRight)
    {
        ParameterSet& parameters = w.processor().parameters();
        parameters.setValue(param::corner(1, ParamKind::TopLeftX), topLeft.x);
        parameters.setValue(param::corner(1, ParamKind::TopLeftY), topLeft.y);
        parameters.setValue(param::corner(1, ParamKind::TopRightX), topRight.x);
        parameters.setValue(param::corner(1, ParamKind::TopRightY), topRight.y);
    }
    bool tv1DrawnAt(DiagramPoint topLeft, DiagramPoint topRight)
    {
        const auto outline = outlineFromTopCorners(topLeft, topRight);
        for (const QPoint p : outlineEdgeMiddles(*outline))
            if (!colourNear(picture(), p, OutputColours[0]))
                return false;
        return true;
    }

    TestWindow w;
};

TEST_F(Diagram, TheBoxShowsAndHidesTheToolWindow)
{
    ASSERT_FALSE(diagram().isVisible());
    ASSERT_FALSE(w.ui().diagramBox->isChecked());

    w.ui().diagramBox->click();
    EXPECT_TRUE(diagram().isVisible());
    // Opened at its default size, moved fully onto the screen it is on.
    EXPECT_EQ(diagram().size(), QSize(496, 290));
    EXPECT_TRUE(diagram().screen()->availableGeometry().contains(diagram().frameGeometry()));
    // Resizable, with a close button and nothing else in its title bar.
    EXPECT_LT(diagram().minimumSize().width(), 496);
    EXPECT_GT(diagram().maximumSize().width(), 496);
    const auto flags = diagram().windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinMaxButtonsHint);

    w.ui().diagramBox->click();
    EXPECT_FALSE(diagram().isVisible());
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(Diagram, ClosingTheWindowUnchecksTheBox)
{
    w.ui().diagramBox->click();
    ASSERT_TRUE(diagram().isVisible());

    diagram().close();
    EXPECT_FALSE(w.ui().diagramBox->isChecked());
    EXPECT_FALSE(diagram().isVisible());

    // It can be shown again afterwards.
    w.ui().diagramBox->click();
    EXPECT_TRUE(diagram().isVisible());
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(Diagram, DrawsOnlyWhileShownAndShowsTheCurrentCornersWhenChecked)
{
    // Hidden: nothing is drawn.
    setTv1({100, 50}, {1700, 50});
    EXPECT_EQ(countColour(picture(), Qt::white), 480 * 270);

    // Checking the box draws the corners as they are now, TV2..TV4 at their start.
    w.ui().diagramBox->click();
    EXPECT_TRUE(tv1DrawnAt({100, 50}, {1700, 50}));
    EXPECT_TRUE(colourNear(picture(), edgeMiddle({0, 0}, {1920, 0}), OutputColours[3], 0));

    // The view shows the picture beneath its handles and labels.
    EXPECT_EQ(pixelsDifferingOutsideOverlay(diagram().view(), picture()), 0);

    // A corner moved by its slider is drawn at once.
    w.ui().topRightY1Slider->setValue(300);
    EXPECT_TRUE(tv1DrawnAt({100, 50}, {1700, 300}));

    // Hidden again, corners moved: the picture keeps the old drawing until shown.
    w.ui().diagramBox->click();
    setTv1({0, 0}, {1600, 300});
    EXPECT_TRUE(tv1DrawnAt({100, 50}, {1700, 300}));

    w.ui().diagramBox->click();
    EXPECT_FALSE(tv1DrawnAt({100, 50}, {1700, 300}));
    const auto moved = outlineFromTopCorners({0, 0}, {1600, 300});
    EXPECT_TRUE(colourNear(picture(), edgeMiddle(moved->topRight, moved->bottomRight), OutputColours[0]));
    EXPECT_TRUE(colourNear(picture(), edgeMiddle(moved->bottomRight, moved->bottomLeft), OutputColours[0]));
}

TEST_F(Diagram, SingleOutputModeDrawsTv1Only)
{
    setTv1({100, 50}, {1700, 50});
    w.ui().diagramBox->click();
    ASSERT_GT(countColour(picture(), OutputColours[3]), 0);

    w.processor().parameters().setSingleOutputMode(true);
    EXPECT_TRUE(tv1DrawnAt({100, 50}, {1700, 50}));
    for (int n = 1; n < 4; ++n)
        EXPECT_EQ(countColour(picture(), OutputColours[n]), 0) << "TV" << n + 1;
}

}  // namespace
}  // namespace korvane::test
