#include "gui/widgets/ParamSlider.h"

#include <QKeyEvent>

namespace korvane {

ParamSlider::ParamSlider(QWidget* parent) : QScrollBar(Qt::Horizontal, parent)
{
    setSingleStep(1);
    setPageStep(1);
    setTracking(true);
    // A scroll bar takes no focus by default.
    setFocusPolicy(Qt::StrongFocus);
}

int ParamSlider::keySteps(int key) const
{
    const int right = isRightToLeft() ? -1 : 1;
    switch (key) {
    case Qt::Key_Right: return right;
    case Qt::Key_Left: return -right;
    case Qt::Key_Up: return 1;
    case Qt::Key_Down: return -1;
    // The page step stays 1 for clicks beside the thumb.
    case Qt::Key_PageUp: return KeyPageStep;
    case Qt::Key_PageDown: return -KeyPageStep;
    default: return 0;
    }
}

void ParamSlider::keyPressEvent(QKeyEvent* event)
{
    const int steps = keySteps(event->key());
    const bool toEnd = event->key() == Qt::Key_Home || event->key() == Qt::Key_End;
    if (steps == 0 && !toEnd) {
        QScrollBar::keyPressEvent(event);
        return;
    }
    emit gestureStarted();
    if (toEnd)
        QScrollBar::keyPressEvent(event);
    else
        setValue(value() + steps);  // clamped into the range
    event->accept();
    emit gestureFinished(event->isAutoRepeat());
}

void ParamSlider::mousePressEvent(QMouseEvent* event)
{
    if (!mouseGesture_) {
        mouseGesture_ = true;
        emit gestureStarted();
    }
    QScrollBar::mousePressEvent(event);
}

void ParamSlider::mouseReleaseEvent(QMouseEvent* event)
{
    QScrollBar::mouseReleaseEvent(event);
    if (event->buttons() == Qt::NoButton)
        finishMouseGesture();
}

void ParamSlider::focusOutEvent(QFocusEvent* event)
{
    QScrollBar::focusOutEvent(event);
    finishMouseGesture();
}

void ParamSlider::hideEvent(QHideEvent* event)
{
    QScrollBar::hideEvent(event);
    finishMouseGesture();
}

void ParamSlider::changeEvent(QEvent* event)
{
    QScrollBar::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        finishMouseGesture();
}

void ParamSlider::finishMouseGesture()
{
    if (!mouseGesture_)
        return;
    mouseGesture_ = false;
    emit gestureFinished(false);
}

}  // namespace korvane
