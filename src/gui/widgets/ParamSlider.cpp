/*
 * Turns a horizontal scroll bar into a stepping slider that reports each user action as a gesture.
 * Key presses become a signed step count through keySteps and are applied by setValue, each
 * wrapped in its own gestureStarted and gestureFinished pair. A mouse press sets mouseGesture_ and
 * starts a gesture; release, focus loss, hiding and disabling all call finishMouseGesture, which
 * finishes it at most once. Painting lets the style draw only the arrows, then fills the groove
 * and thumb rectangles that the style computes, so clicks land on what is drawn.
 */
#include "gui/widgets/ParamSlider.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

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
    // Right gives -1 and Left +1 in a right-to-left layout.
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
    // Keys without a step, other than Home and End, go to the base class without any gesture
    // signal.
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
    // Holding Page Up sends one started/finished(true) pair per repeat, each moving up to 10.
    emit gestureFinished(event->isAutoRepeat());
}

void ParamSlider::mousePressEvent(QMouseEvent* event)
{
    // A second button pressed during a drag does not start a second gesture.
    if (!mouseGesture_) {
        mouseGesture_ = true;
        emit gestureStarted();
    }
    QScrollBar::mousePressEvent(event);
}

void ParamSlider::mouseReleaseEvent(QMouseEvent* event)
{
    QScrollBar::mouseReleaseEvent(event);
    // The gesture ends only once every button is up; releasing one of two keeps it open.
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

void ParamSlider::paintEvent(QPaintEvent*)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    QPainter painter(this);
    const QStyle* style = this->style();
    // The style's arrows, without its own thumb and the shading of the track beside it.
    option.subControls = QStyle::SC_ScrollBarAddLine | QStyle::SC_ScrollBarSubLine;
    style->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);

    const QPalette& colours = palette();
    const QRect groove = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
    painter.fillRect(groove, colours.color(QPalette::Base));
    painter.setPen(colours.color(QPalette::Mid));
    // A one-pixel pen covers one pixel past the right and bottom edges, so the shrink keeps the
    // outline inside the groove.
    painter.drawRect(groove.adjusted(0, 0, -1, -1));

    // A dark grey between the text and the track, greyer still while disabled.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QColor ink = colours.color(group, QPalette::WindowText);
    const QColor paper = colours.color(group, QPalette::Base);
    // With black ink on white paper, each channel of the enabled fill is 0*0.6 + 1*0.4 = 0.4.
    const qreal inkShare = isEnabled() ? 0.6 : 0.3;
    const QColor fill = QColor::fromRgbF(float(ink.redF() * inkShare + paper.redF() * (1 - inkShare)),
                                         float(ink.greenF() * inkShare + paper.greenF() * (1 - inkShare)),
                                         float(ink.blueF() * inkShare + paper.blueF() * (1 - inkShare)));
    const QRect thumb = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    painter.fillRect(thumb, fill);
    painter.setPen(ink);
    painter.drawRect(thumb.adjusted(0, 0, -1, -1));
    // The value's own place: a light line across the thumb's centre.
    painter.setPen(paper);
    const int centre = thumb.center().x();
    // Inset 3 pixels from the thumb's top and bottom.
    painter.drawLine(centre, thumb.top() + 3, centre, thumb.bottom() - 3);

    if (hasFocus()) {
        QPen frame(colours.color(QPalette::Active, QPalette::Highlight));
        frame.setWidth(2);
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        // Insetting the rectangle by 1 keeps the whole 2-pixel pen inside the widget.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void ParamSlider::finishMouseGesture()
{
    // The flag makes later calls after the first harmless.
    if (!mouseGesture_)
        return;
    mouseGesture_ = false;
    emit gestureFinished(false);
}

}  // namespace korvane
