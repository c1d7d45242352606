#pragma once
// The slider of one alignment value: a horizontal scroll bar that moves one step
// per arrow key or click and takes the keyboard focus, so that its keys (arrows,
// Page Up/Down, Home, End) reach it. Page Up and Page Down move it ten steps; a
// click beside the thumb still moves it one. Every position of a drag is a change
// of its own.
//
// It tells what the user's hands do, so that the changes of one action can be taken
// together: a gesture starts when a mouse button goes down on it and finishes when
// the button comes up (or the slider loses the focus, hides or is disabled, when the release may
// never come); each key press that moves it is a gesture of its own, whose
// finish says whether it is a repeat of a key held down.
//
// It draws itself plainer than the style's scroll bar so that the value can be read
// at a glance: a flat track, a solid dark thumb (at least the style's usual thumb
// length) with a light line at its centre where the value stands, and a frame in the
// highlight colour while it has the keyboard focus. The style still places the
// thumb and the arrows, so clicks and drags hit what is drawn.

#include <QScrollBar>

namespace korvane {

class ParamSlider : public QScrollBar {
    Q_OBJECT
public:
    // Steps of Page Up and Page Down.
    static constexpr int KeyPageStep = 10;

    explicit ParamSlider(QWidget* parent = nullptr);

signals:
    void gestureStarted();
    // repeated: a key press that the key's auto-repeat made.
    void gestureFinished(bool repeated);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // How far a key moves the value: 1 for an arrow, 10 for Page Up/Down; 0 for others.
    int keySteps(int key) const;
    void finishMouseGesture();

    bool mouseGesture_ = false;
};

}  // namespace korvane
