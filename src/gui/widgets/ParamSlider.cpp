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

void ParamSlider::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
        emit gestureStarted();
        QScrollBar::keyPressEvent(event);
        emit gestureFinished(event->isAutoRepeat());
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // The page step stays 1 for clicks beside the thumb.
        emit gestureStarted();
        setValue(value() + (event->key() == Qt::Key_PageUp ? KeyPageStep : -KeyPageStep));
        emit gestureFinished(event->isAutoRepeat());
        event->accept();
        return;
    default:
        QScrollBar::keyPressEvent(event);
    }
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
