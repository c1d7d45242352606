// The keyboard in the main window: Tab goes the way a user works, and wherever it
// goes the control shows that it has the focus.

#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using korvane::test::TestWindow;

namespace {

// The window's focus order on the "Mode design" page, by object name.
const char* const DesignPageTabOrder[] = {
    "serialRadio", "serialPortBox", "tcpRadio", "addressBox", "usbRadio", "connectButton",
    "profile1Radio", "profile2Radio", "profile3Radio", "profile4Radio", "profile5Radio",
    "loadProfileButton", "saveProfileButton", "remoteControlButton", "pages",
    "topLeftX1Edit", "topLeftX1Slider", "topLeftY1Edit", "topLeftY1Slider",
    "topRightX1Edit", "topRightX1Slider", "topRightY1Edit", "topRightY1Slider", "tv1ShiftModeBox",
    "topLeftX2Edit", "topLeftX2Slider", "topLeftY2Edit", "topLeftY2Slider",
    "topRightX2Edit", "topRightX2Slider", "topRightY2Edit", "topRightY2Slider", "tv2ShiftModeBox",
    "topLeftX3Edit", "topLeftX3Slider", "topLeftY3Edit", "topLeftY3Slider",
    "topRightX3Edit", "topRightX3Slider", "topRightY3Edit", "topRightY3Slider", "tv3ShiftModeBox",
    "topLeftX4Edit", "topLeftX4Slider", "topLeftY4Edit", "topLeftY4Slider",
    "topRightX4Edit", "topRightX4Slider", "topRightY4Edit", "topRightY4Slider", "tv4ShiftModeBox",
    "warpRatioHSlider", "warpRatioVSlider", "warpPositionHEdit", "warpPositionHSlider",
    "warpPositionVEdit", "warpPositionVSlider", "loopRangeSlider", "loopTimeEdit", "loopTimeSlider",
    "slot1Radio", "slot2Radio", "slot3Radio", "slot4Radio", "slot5Radio",
    "slot6Radio", "slot7Radio", "slot8Radio", "slot9Radio", "slot10Radio",
    "readButton", "writeButton", "resetButton", "realTimeBox", "diagramBox",
    "saveSettingButton", "loadSettingButton", "backupButton", "restoreButton", "languageBox",
};

// The control that takes the focus for the named one (the page tabs for the pages).
QWidget* focusTaker(TestWindow& w, const char* name)
{
    QWidget* widget = w.find<QWidget>(name);
    if (!widget)
        return nullptr;
    while (widget->focusProxy())
        widget = widget->focusProxy();
    return widget;
}

struct TabWalk {
    std::vector<std::string> visited;
    // Controls that looked the same with and without the focus.
    std::vector<std::string> focusUnseen;
};

// Whether Tab stops at widget now: an enabled control, and of a group of radio
// buttons only the checked one (the arrow keys move within the group).
bool isTabStop(const QWidget* widget)
{
    if (!widget->isEnabled() || !widget->isVisible())
        return false;
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    return !button || !button->isCheckable() || !button->autoExclusive() || button->isChecked();
}

// Presses Tab once from before and then from each control reached until the focus comes back to it, comparing
// each control's picture while it has the focus with its picture once Tab moved on.
TabWalk walkTab(QWidget* before)
{
    TabWalk walk;
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QWidget* const first = QApplication::focusWidget();
    QWidget* current = first;
    for (int step = 0; step < 200 && current; ++step) {
        walk.visited.push_back(current->objectName().toStdString());
        const QImage focused = current->grab().toImage();
        QTest::keyClick(current, Qt::Key_Tab);
        const QImage unfocused = current->grab().toImage();
        if (focused == unfocused)
            walk.focusUnseen.push_back(current->objectName().toStdString());
        current = QApplication::focusWidget();
        if (current == first)
            break;
    }
    return walk;
}

TEST(Keyboard, TabGoesFromTheLinkBarThroughTheOutputsToTheButtonsAndShowsTheFocusEverywhere)
{
    TestWindow w;
    w.window().show();
    w.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window()));
    korvane::test::openSerialLink(w);  // the buttons that need a link take input

    std::vector<std::string> expected;
    for (const char* name : DesignPageTabOrder) {
        QWidget* taker = focusTaker(w, name);
        ASSERT_NE(taker, nullptr) << name;
        if (isTabStop(taker))
            expected.push_back(taker->objectName().toStdString());
    }
    ASSERT_GT(expected.size(), 60u);
    const TabWalk walk = walkTab(w.ui().languageBox);
    ASSERT_FALSE(walk.visited.empty());
    EXPECT_EQ(walk.visited, expected);
    EXPECT_TRUE(walk.focusUnseen.empty()) << "no focus shown on " << ::testing::PrintToString(walk.focusUnseen);
}

// The firmware page's controls follow the page tabs when that page is shown.
TEST(Keyboard, TabOnTheFirmwarePageGoesFromTheFileToStart)
{
    TestWindow w;
    w.window().show();
    w.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window()));
    w.ui().pages->setCurrentWidget(w.ui().firmwarePage);
    w.ui().startButton->setEnabled(true);

    w.ui().pages->tabBar()->setFocus(Qt::TabFocusReason);
    std::vector<std::string> visited;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"firmwareFileLabel", "chooseFirmwareButton", "startButton"}));
}

}  // namespace
