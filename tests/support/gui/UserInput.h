#pragma once
// The user's hands in window tests: key presses that go through the window's
// shortcuts, held keys, and dragging a slider's thumb with the mouse.

#include "support/core/EventLoop.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace korvane::test {

// Shows window and makes it the active one, so that its shortcuts take keys.
inline void showActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// A key pressed and released on widget, the shortcuts of its window taking it first
// as they take a user's (the window must be active).
inline void pressKey(QWidget& widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(&widget, key, modifiers);
}

// A press that the auto-repeat of a key held down makes.
inline void repeatKey(QWidget& widget, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), /*autorep=*/true);
    QApplication::sendEvent(&widget, &press);
}

// Takes the thumb of slider with the left mouse button, moves it by each of the
// horizontal offsets in turn (pixels from where it was taken) and lets it go.
// Returns the positions the slider held after each move.
inline std::vector<int> dragThumb(QScrollBar& slider, const std::vector<int>& offsets)
{
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    if (slider.orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.singleStep = slider.singleStep();
    option.pageStep = slider.pageStep();
    option.upsideDown = slider.invertedAppearance();
    const QPoint start =
        slider.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &slider).center();

    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(slider.mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&slider, &event);
    };
    std::vector<int> positions;
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    EXPECT_TRUE(slider.isSliderDown()) << "the thumb was not taken";
    QPoint at = start;
    for (int offset : offsets) {
        at = start + QPoint(offset, 0);
        send(QEvent::MouseMove, at, Qt::LeftButton);
        positions.push_back(slider.value());
    }
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    return positions;
}

}  // namespace korvane::test
