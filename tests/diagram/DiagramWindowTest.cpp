/*
 * Tests the diagram tool window that the ImgOn check box shows and hides. Checking it shows the
 * window at a fixed position and fixed size, as a tool window without system menu, close or
 * min/max buttons. Closing the window unchecks ImgOn, and the diagram is drawn only while the
 * window is shown. Single output mode draws TV1 alone. The fixture sets TV1's top corners through
 * its four sliders and checks the drawing against the outline those corners give.
 */
#include "DiagramTestUtil.h"

#include "diagram/DiagramController.h"
#include "diagram/TForm2.h"
#include "support/TestWindow.h"
#include "ui/Controls.h"
#include "ui_TForm2.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using test::colourNear;
using test::countColour;

class DiagramWindow : public ::testing::Test {
protected:
    test::TestWindow w;
    TForm2& form2() { return w.form().form2(); }
    QImage picture() { return form2().picture(); }
    // Moves the corners through the sliders a user would drag, not through the diagram's state
    // directly.
    void setTv1(DiagramPoint topLeft, DiagramPoint topRight)
    {
        w.find<ParamSlider>("TLX1Bar")->setPosition(topLeft.x);
        w.find<ParamSlider>("TLY1Bar")->setPosition(topLeft.y);
        w.find<ParamSlider>("TRX1Bar")->setPosition(topRight.x);
        w.find<ParamSlider>("TRY1Bar")->setPosition(topRight.y);
    }
    // True only when the middle of every edge of the outline derived from these corners shows
    // output colour 0; the picture is read again for each point.
    bool tv1DrawnAt(DiagramPoint topLeft, DiagramPoint topRight)
    {
        const auto outline = outlineFromTopCorners(topLeft, topRight);
        for (const QPoint p : test::outlineEdgeMiddles(*outline))
            if (!colourNear(picture(), p, OutputColours[0]))
                return false;
        return true;
    }
};

TEST_F(DiagramWindow, ImgOnShowsAndHidesTheToolWindow)
{
    ASSERT_FALSE(form2().isVisible());
    ASSERT_FALSE(w.ui().ImgOn->isChecked());

    setCheckedRaising(w.ui().ImgOn, true);
    EXPECT_TRUE(form2().isVisible());
    EXPECT_EQ(form2().pos(), QPoint(1292, 79));
    EXPECT_EQ(form2().minimumSize(), QSize(496, 290));
    EXPECT_EQ(form2().maximumSize(), QSize(496, 290));
    const auto flags = form2().windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_FALSE(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));

    setCheckedRaising(w.ui().ImgOn, false);
    EXPECT_FALSE(form2().isVisible());
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(DiagramWindow, ClosingTheWindowUnchecksImgOn)
{
    setCheckedRaising(w.ui().ImgOn, true);
    ASSERT_TRUE(form2().isVisible());

    form2().close();
    EXPECT_FALSE(w.ui().ImgOn->isChecked());
    EXPECT_FALSE(form2().isVisible());

    // It can be shown again afterwards.
    setCheckedRaising(w.ui().ImgOn, true);
    EXPECT_TRUE(form2().isVisible());
    EXPECT_TRUE(w.dialogs.messages.empty());
}

TEST_F(DiagramWindow, DrawsOnlyWhileShownAndShowsTheCurrentCornersWhenChecked)
{
    // Hidden: drawing does nothing.
    setTv1({100, 50}, {1700, 50});
    w.ctx().diagram->DrawLayoutDiagram();
    // Nothing was drawn, so all 480 * 270 = 129600 counted pixels are still white.
    EXPECT_EQ(countColour(picture(), Qt::white), 480 * 270);

    // Checking ImgOn draws the corners as they are now, TV2..TV4 at their start.
    setCheckedRaising(w.ui().ImgOn, true);
    EXPECT_TRUE(tv1DrawnAt({100, 50}, {1700, 50}));
    // Tolerance 0 demands the exact colour: the middle of the full-width top edge shows output 3,
    // which is TV4, at its start position.
    EXPECT_TRUE(colourNear(picture(), test::edgeMiddle({0, 0}, {1920, 0}), OutputColours[3], 0));
    EXPECT_EQ(w.ui().ImgOn->isChecked(), true);

    // The label shows the picture.
    const QImage shown = form2().ui().TntImage1->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, picture());

    // Hidden again, corners moved: the picture keeps the old drawing until shown.
    setCheckedRaising(w.ui().ImgOn, false);
    setTv1({0, 0}, {1600, 300});
    w.ctx().diagram->DrawLayoutDiagram();
    EXPECT_TRUE(tv1DrawnAt({100, 50}, {1700, 50}));

    setCheckedRaising(w.ui().ImgOn, true);
    // Showing again redraws with the new corners, so the old outline is gone.
    EXPECT_FALSE(tv1DrawnAt({100, 50}, {1700, 50}));
    const auto moved = outlineFromTopCorners({0, 0}, {1600, 300});
    EXPECT_TRUE(colourNear(picture(), test::edgeMiddle(moved->topRight, moved->bottomRight), OutputColours[0]));
    EXPECT_TRUE(colourNear(picture(), test::edgeMiddle(moved->bottomRight, moved->bottomLeft), OutputColours[0]));
}

TEST_F(DiagramWindow, SingleOutputModeDrawsTv1Only)
{
    w.state().SingleOutputMode = true;
    setTv1({100, 50}, {1700, 50});
    setCheckedRaising(w.ui().ImgOn, true);
    EXPECT_TRUE(tv1DrawnAt({100, 50}, {1700, 50}));
    // Indices 1 to 3 are TV2 to TV4, as the failure message prints them.
    for (int n = 1; n < 4; ++n)
        EXPECT_EQ(countColour(picture(), OutputColours[n]), 0) << "TV" << n + 1;
}

}  // namespace
}  // namespace korvane
