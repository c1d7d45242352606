/*
 * Widens controls whose captions do not fit and makes room for them. Each fit first puts the
 * window and every control back to the geometry captured at the first fit, then walks the controls
 * in creation order. A control short of room grows by the missing pixels, pushes the controls
 * right of it in its row along, and grows its parent, up to the window, enough to keep the right
 * margin it was drawn with. A fit asked for while the window is hidden waits for its Show event.
 */
#include "gui/CaptionFitter.h"

#include "gui/binders/LanguageBinder.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStringList>
#include <QStyle>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>

namespace korvane {

namespace {

// A group box's title starts this far in from its frame and keeps as much room on
// the right.
constexpr int GroupTitleInset = 8;
// A child of the window that reaches this close to both of its sides spans it.
constexpr int FullWidthSlack = 8;

QString captionOf(const QWidget& control)
{
    if (auto* group = qobject_cast<const QGroupBox*>(&control))
        return group->title();
    if (auto* button = qobject_cast<const QAbstractButton*>(&control))
        return button->text();
    // A label counts only with a text index above 0; one without the property reads as 0 and has
    // no caption.
    if (auto* label = qobject_cast<const QLabel*>(&control))
        return label->property(TextIndexProperty).toInt() > 0 ? label->text() : QString();
    return {};
}

// The widest child's right edge inside parent.
int childrenRight(const QWidget& parent)
{
    int right = 0;
    // Child windows are skipped; right() + 1 is the edge after the last pixel, so x 10 and width
    // 50 give 60.
    for (QObject* object : parent.children())
        if (auto* child = qobject_cast<QWidget*>(object); child && !child->isWindow())
            right = std::max(right, child->geometry().right() + 1);
    return right;
}

bool sameRow(const QRect& a, const QRect& b)
{
    // Inclusive vertical spans that overlap make one row: tops 10 and 30 with bottoms 29 and 49
    // are two rows, a bottom of 30 makes them one.
    return a.top() <= b.bottom() && b.top() <= a.bottom();
}

}  // namespace

CaptionFitter::CaptionFitter(QWidget& window) : QObject(&window), window_(window)
{
    // As a child of the window the fitter goes with it; the filter only acts on Show.
    window.installEventFilter(this);
}

bool CaptionFitter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &window_ && event->type() == QEvent::Show && pending_)
        fitNow();
    return false;
}

int CaptionFitter::captionWidth(const QWidget& control)
{
    const QString caption = captionOf(control);
    if (caption.isEmpty())
        return 0;
    int width = control.fontMetrics().horizontalAdvance(caption);
    // The result is the widest of the caption and each string in CaptionAlternativesProperty, all
    // in the control's own font.
    for (const QString& other : control.property(CaptionAlternativesProperty).toStringList())
        width = std::max(width, control.fontMetrics().horizontalAdvance(other));
    return width;
}

int CaptionFitter::captionRoom(const QWidget& control)
{
    if (captionOf(control).isEmpty())
        return 0;
    const QStyle* style = control.style();
    const int width = control.width();
    // Room is the width less what the kind spends beside its text; a 100-pixel group box leaves
    // 84.
    if (qobject_cast<const QGroupBox*>(&control))
        return width - 2 * GroupTitleInset;
    if (qobject_cast<const QRadioButton*>(&control))
        return width - style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, &control) -
               style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, &control);
    if (qobject_cast<const QCheckBox*>(&control))
        return width - style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &control) -
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &control);
    if (qobject_cast<const QAbstractButton*>(&control))
        return width - 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &control);
    // A non-empty caption leaves only a label here, so the cast cannot yield null.
    auto* label = qobject_cast<const QLabel*>(&control);
    return width - 2 * (label->margin() + label->frameWidth());
}

void CaptionFitter::fit()
{
    // A hidden window only marks the fit pending; the filter runs it at the next Show.
    pending_ = !window_.isVisible();
    if (!pending_)
        fitNow();
}

void CaptionFitter::fitNow()
{
    pending_ = false;
    // The geometry is captured once and restored before each fit, so repeated fits do not add up.
    if (drawn_.isEmpty()) {
        drawnSize_ = window_.size();
        for (QWidget* widget : window_.findChildren<QWidget*>())
            if (!widget->isWindow())
                drawn_.insert(widget, widget->geometry());
    }
    restore();
    // In the order the controls were made, so a row grows from its left.
    for (QWidget* control : window_.findChildren<QWidget*>()) {
        if (control->isWindow())
            continue;
        // A caption 90 pixels wide in 80 pixels of room grows the control by 10; a negative
        // shortfall leaves it.
        const int lacking = captionWidth(*control) - captionRoom(*control);
        if (lacking > 0)
            grow(*control, lacking);
    }
}

void CaptionFitter::restore()
{
    window_.setFixedSize(drawnSize_);
    // Pages are placed by their tab widget.
    for (auto it = drawn_.cbegin(); it != drawn_.cend(); ++it)
        if (QWidget* widget = it.key(); !qobject_cast<QStackedWidget*>(widget->parentWidget()))
            widget->setGeometry(it.value());
}

void CaptionFitter::widenWindow(int by)
{
    window_.setFixedSize(window_.width() + by, window_.height());
    // A bar drawn across the whole window (the link bar) stays across it.
    for (auto it = drawn_.cbegin(); it != drawn_.cend(); ++it) {
        const QRect& place = it.value();
        // A direct child within FullWidthSlack of both drawn sides keeps its side gaps: a bar from
        // 0 to 399 in a 400-wide window becomes 450 wide when the window does.
        if (it.key()->parentWidget() == &window_ && place.left() <= FullWidthSlack &&
            place.right() + 1 >= drawnSize_.width() - FullWidthSlack)
            it.key()->resize(window_.width() - place.left() - (drawnSize_.width() - place.right() - 1), place.height());
    }
}

int CaptionFitter::drawnChildrenRight(const QWidget& parent) const
{
    int right = 0;
    for (auto it = drawn_.cbegin(); it != drawn_.cend(); ++it)
        if (it.key()->parentWidget() == &parent)
            right = std::max(right, it.value().right() + 1);
    return right;
}

QWidget* CaptionFitter::growableParent(QWidget& widget) const
{
    QWidget* parent = widget.parentWidget();
    // The window comes back as is, and null when there is none; grow treats the window apart.
    if (!parent || parent == &window_)
        return parent;
    // A page takes its size from its tab widget.
    if (auto* stack = qobject_cast<QStackedWidget*>(parent->parentWidget()))
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
            return tabs;
    return parent;
}

void CaptionFitter::grow(QWidget& widget, int by)
{
    const QRect before = widget.geometry();
    widget.resize(before.width() + by, before.height());
    QWidget* parent = widget.parentWidget();
    if (!parent)
        return;
    // What stood to the right of the control in its row moves along.
    for (QObject* object : parent->children()) {
        auto* sibling = qobject_cast<QWidget*>(object);
        if (!sibling || sibling == &widget || sibling->isWindow())
            continue;
        const QRect place = sibling->geometry();
        // Only siblings wholly right of the old right edge move; those overlapping it stay.
        if (place.left() > before.right() && sameRow(place, before))
            sibling->move(place.x() + by, place.y());
    }

    // The parent keeps the margin on its right that it was drawn with.
    if (parent == &window_) {
        const int margin = std::max(0, drawnSize_.width() - drawnChildrenRight(window_));
        const int lacking = childrenRight(window_) + margin - window_.width();
        if (lacking > 0)
            widenWindow(lacking);
        return;
    }
    // A parent not captured uses its current width. A group drawn 200 wide whose children ended at
    // 190 keeps a margin of 10; children now ending at 205 grow it by 15, and that growth repeats
    // up the parents.
    const int margin = std::max(0, drawn_.value(parent, parent->geometry()).width() - drawnChildrenRight(*parent));
    const int lacking = childrenRight(*parent) + margin - parent->width();
    if (QWidget* container = growableParent(widget); lacking > 0 && container)
        grow(*container, lacking);
}

}  // namespace korvane
