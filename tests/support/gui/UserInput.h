#pragma once
// The user's hands in window tests: key presses that go through the window's
// shortcuts, held keys, dragging a slider's thumb with the mouse, dragging on any
// widget with keys held, and turning the mouse wheel.

#include "support/core/EventLoop.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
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

// Presses the left mouse button at from on widget, moves it through each point of
// path and lets it go at the last one (at from when path is empty), with modifiers
// held throughout.
inline void dragMouse(QWidget& widget, QPointF from, const std::vector<QPointF>& path,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, widget.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, modifiers);
        QApplication::sendEvent(&widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    QPointF at = from;
    for (const QPointF& point : path) {
        at = point;
        send(QEvent::MouseMove, at, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// A click of the left mouse button at at.
inline void clickMouse(QWidget& widget, QPointF at) { dragMouse(widget, at, {}); }

// Turns the wheel by notches (positive: away from the user) with the pointer at at.
inline void turnWheel(QWidget& widget, QPointF at, int notches, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

}  // namespace korvane::test
