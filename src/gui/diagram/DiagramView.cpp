/*
 * A widget that shows the layout diagram and lets the user select, drag and nudge corner handles,
 * zoom and pan. It never changes corners itself: drags, nudges and accessible value edits leave as
 * signals, and the shown corners change only through setCorners. The diagram picture is cached in
 * picture_ and redrawn only when stale or resized, while markers, labels and the selection box are
 * painted over it on each paint. A left press on a handle starts a CornerDrag; a press elsewhere
 * starts panning. Release, focus loss, hiding or locking end either one.
 */
#include "gui/diagram/DiagramView.h"

#include "gui/diagram/DiagramAccessibility.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace korvane {

namespace {

// The image the diagram has always been drawn on: its scale stays the scale of
// the drawing at any size of the view, so a larger view shows more, not larger.
const QSize DefaultImageSize(480, 270);
// Half the side of a handle's marker.
constexpr int MarkerHalf = 3;
// How far the wheel pans per notch, in view pixels.
constexpr double WheelPan = 24;
// The wheel's delta of one notch.
constexpr double WheelNotch = 120;

QColor markerOutline(bool movable) { return movable ? QColor(0, 0, 0) : QColor(128, 128, 128); }

}  // namespace

DiagramView::DiagramView(QWidget* parent) : QWidget(parent)
{
    // Each view calls this; the install itself happens once.
    installDiagramAccessibility();
    // StrongFocus lets both Tab and a click give the view the keys it needs for Tab, arrows and
    // zoom.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);  // the picture covers every pixel
}

void DiagramView::setCorners(const CornerLayout& layout, bool singleOutputMode)
{
    // cornersSet_ makes the first call apply even when the layout equals the default one.
    if (cornersSet_ && layout == layout_ && singleOutputMode == singleOutputMode_)
        return;
    // The old layout is kept so the handles that moved can be reported after the update.
    const CornerLayout before = layout_;
    layout_ = layout;
    singleOutputMode_ = singleOutputMode;
    cornersSet_ = true;
    // A handle that is no longer shown cannot stay selected.
    if (selected_ && !layout_.shown(*selected_))
        select(std::nullopt);
    pictureStale_ = true;
    update();
    // Each handle whose position changed is reported to assistive technology; hidden ones are
    // skipped there.
    for (int index = 0; index < CornerHandleCount; ++index)
        if (before.position(handleAtIndex(index)) != layout_.position(handleAtIndex(index)))
            diagramHandleMoved(*this, handleAtIndex(index));
}

void DiagramView::setLocked(bool locked)
{
    if (locked == locked_)
        return;
    locked_ = locked;
    // Locking ends a running drag, so dragFinished is emitted for it.
    if (locked)
        finishDrag();
    update();
}

const QImage& DiagramView::picture() const
{
    // The picture is rebuilt lazily here, since the paint runs with the widget's current size.
    if (picture_.size() != size() || pictureStale_) {
        // A new image is allocated only when the size changed; otherwise the old one is drawn
        // over.
        if (picture_.size() != size())
            picture_ = QImage(size(), QImage::Format_RGB32);
        if (cornersSet_)
            renderLayoutDiagram(picture_, layout_.corners, singleOutputMode_, mapping());
        else
            picture_.fill(Qt::white);
        pictureStale_ = false;
    }
    return picture_;
}

DiagramMapping DiagramView::mapping() const
{
    // The scale comes from the fixed 480 × 270 image, not the widget size, so a bigger view shows
    // more of the drawing at the same size.
    DiagramMapping mapping = DiagramMapping::forImage(DefaultImageSize);
    mapping.zoom = zoom_;
    mapping.pan = pan_;
    return mapping;
}

void DiagramView::zoomAbout(double zoom, QPointF anchor)
{
    zoom = std::clamp(zoom, MinimumZoom, MaximumZoom);
    // Steps in and out again come back to exactly 1, where the drawing is the default one.
    if (std::abs(zoom - 1.0) < 1e-9)
        zoom = 1.0;
    if (zoom == zoom_)
        return;
    // The point under the anchor stays: anchor = d * zoom + pan before and after.
    setView(zoom, anchor - (anchor - pan_) * (zoom / zoom_));
}

void DiagramView::setView(double zoom, QPointF pan)
{
    zoom = std::clamp(zoom, MinimumZoom, MaximumZoom);
    // Unchanged values emit nothing; pan is not limited here.
    if (zoom == zoom_ && pan == pan_)
        return;
    zoom_ = zoom;
    pan_ = pan;
    changed();
    emit viewChanged();
}

void DiagramView::select(std::optional<CornerHandle> handle)
{
    // Re-selecting the same handle emits nothing and sends no accessibility event.
    if (handle == selected_)
        return;
    selected_ = handle;
    update();
    emit selectionChanged(handle);
    diagramSelectionChanged(*this);
}

QPointF DiagramView::handlePoint(CornerHandle handle) const
{
    const DiagramPoint corner = layout_.position(handle);
    return mapping().toImage(QPointF(corner.x, corner.y));
}

QRect DiagramView::handleRect(CornerHandle handle) const
{
    const QPoint centre = diagramToImage(layout_.position(handle), mapping());
    // A 7 × 7 square (MarkerHalf 3) centred on the corner's rounded image pixel; hit tests and
    // accessibility rects use the same square.
    return QRect(centre - QPoint(MarkerHalf, MarkerHalf), QSize(2 * MarkerHalf + 1, 2 * MarkerHalf + 1));
}

void DiagramView::requestMove(CornerHandle handle, DiagramPoint target)
{
    // Refused while the handle is not movable, the view is locked or a drag is running.
    if (!layout_.isMovable(handle) || locked_ || drag_)
        return;
    target = layout_.clamped(target);
    // After clamping, a target equal to the current position emits nothing.
    if (target != layout_.position(handle))
        emit moveRequested(handle, target);
}

void DiagramView::changed()
{
    pictureStale_ = true;
    update();
}

// Tab is caught here because QWidget::event uses Tab for moving focus before keyPressEvent is
// reached.
bool DiagramView::event(QEvent* event)
{
    // Tab and Shift+Tab go round the handles instead of leaving the view.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // With Ctrl or Alt, Tab goes to the base class untouched.
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            // When no handle is movable, Tab falls through and leaves the view as usual.
            if (const auto next = nextHandle(layout_, selected_, forward)) {
                select(next);
                return true;
            }
        }
    }
    return QWidget::event(event);
}

void DiagramView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, picture());
    // Until corners are set there are no handles, labels or selection to draw.
    if (!cornersSet_)
        return;
    drawHandles(painter);
    drawLabels(painter);
    drawSelection(painter);
}

void DiagramView::drawHandles(QPainter& painter) const
{
    // Top-left corners are squares and top-right ones circles, filled in the
    // output's colour while they take input, hollow while they do not.
    for (const CornerHandle handle : layout_.shownHandles()) {
        // While locked every marker is drawn as not movable.
        const bool movable = layout_.isMovable(handle) && !locked_;
        const QColor colour = OutputColours[handle.output - 1];
        painter.setPen(QPen(markerOutline(movable), 1));
        painter.setBrush(movable ? QBrush(colour) : QBrush(Qt::white));
        // Shrunk by one because a stroked rectangle grows by the pen width; the marker then covers
        // exactly the 7 × 7 handle rect.
        const QRect rect = handleRect(handle).adjusted(0, 0, -1, -1);
        if (handle.topLeft)
            painter.drawRect(rect);
        else
            painter.drawEllipse(rect);
        if (!movable) {
            painter.setPen(QPen(colour, 1));
            painter.setBrush(Qt::NoBrush);
            // Non-movable markers get a small inner square in the output's colour, since their
            // fill is white.
            painter.drawRect(rect.adjusted(2, 2, -2, -2));
        }
    }
}

void DiagramView::drawLabels(QPainter& painter) const
{
    // Each output's name beside its top-left handle; names that would cover each
    // other (outputs on top of each other, as at the start) are stacked downwards.
    const QFontMetrics metrics(font());
    std::vector<QRect> placed;
    for (int output = 1; output <= 4; ++output) {
        if (!layout_.inUse[output - 1])
            continue;
        const QString name = QStringLiteral("TV%1").arg(output);
        QRect rect = metrics.boundingRect(name).adjusted(-2, 0, 2, 0);
        // The label starts just below and right of the output's top-left marker.
        rect.moveTopLeft(handleRect({output, true}).bottomRight() + QPoint(2, 1));
        // Each label moves down by its own height until it overlaps no earlier one. Example: four
        // outputs on one spot give TV1, then TV2 to TV4 stacked beneath it.
        while (std::any_of(placed.begin(), placed.end(), [&](const QRect& other) { return other.intersects(rect); }))
            rect.translate(0, rect.height());
        placed.push_back(rect);
        // A half-transparent white ground keeps the text readable over outlines.
        painter.fillRect(rect, QColor(255, 255, 255, 200));
        painter.setPen(OutputColours[output - 1].darker(130));
        painter.drawText(rect, Qt::AlignCenter, name);
    }
}

void DiagramView::drawSelection(QPainter& painter) const
{
    if (!selected_)
        return;
    const QRect marker = handleRect(*selected_);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // The frame lies outside the marker, allowing for the 2-pixel pen.
    painter.drawRect(marker.adjusted(-3, -3, 2, 2));

    // The handle's name and coordinates above it, kept inside the view.
    const DiagramPoint at = layout_.position(*selected_);
    const QString text = QStringLiteral("%1  %2, %3").arg(handleName(*selected_)).arg(at.x).arg(at.y);
    const QFontMetrics metrics(font());
    QRect box = metrics.boundingRect(text).adjusted(-3, -1, 3, 1);
    // The box's bottom-left sits 4 pixels right of and above the marker's top-right.
    box.moveBottomLeft(marker.topRight() + QPoint(4, -4));
    // max(0, …) keeps the clamp's upper bound from falling below 0 when the box is larger than the
    // view; the box then sits at the edge.
    box.moveLeft(std::clamp(box.left(), 0, std::max(0, width() - box.width())));
    box.moveTop(std::clamp(box.top(), 0, std::max(0, height() - box.height())));
    painter.setPen(palette().color(QPalette::Highlight));
    painter.setBrush(QColor(255, 255, 255, 230));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    painter.drawText(box, Qt::AlignCenter, text);
}

void DiagramView::resizeEvent(QResizeEvent* event)
{
    // Marks the picture for a redraw at the new size on the next paint.
    pictureStale_ = true;
    QWidget::resizeEvent(event);
}

void DiagramView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons go to the base class and neither select nor drag.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF at = event->position();
    // Before corners are set every press counts as a miss.
    const auto hit = cornersSet_ ? handleUnder(layout_, mapping(), at, selected_, HandleRadius) : std::nullopt;
    // A press off every handle clears the selection and starts panning from that point.
    select(hit);
    if (!hit) {
        panFrom_ = at;
        return;
    }
    // A non-movable handle, or any handle while locked, is selected but not dragged.
    if (!layout_.isMovable(*hit) || locked_)
        return;
    drag_.emplace(layout_, *hit, mapping(), at);
    // Starting from the current position, a move that leaves the corner in place emits nothing.
    lastTarget_ = layout_.position(*hit);
    emit dragStarted(*hit);
}

void DiagramView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (drag_) {
        CornerDrag::Options options;
        // Shift keeps the axis and Alt turns snapping off; both are read on each move, so pressing
        // them mid-drag takes effect at once.
        options.keepAxis = event->modifiers() & Qt::ShiftModifier;
        options.snap = !(event->modifiers() & Qt::AltModifier);
        const DiagramPoint target = drag_->target(at, options);
        if (target != lastTarget_) {
            lastTarget_ = target;
            emit dragged(drag_->handle(), target);
        }
    } else if (panFrom_) {
        // The pan follows the pointer in view pixels; the reference point moves each time so that
        // steps are not added twice.
        const QPointF moved = at - *panFrom_;
        panFrom_ = at;
        setView(zoom_, pan_ + moved);
    }
}

void DiagramView::mouseReleaseEvent(QMouseEvent* event)
{
    // Other buttons' releases do not end a drag or pan.
    if (event->button() == Qt::LeftButton) {
        finishDrag();
        panFrom_.reset();
    }
}

void DiagramView::finishDrag()
{
    if (!drag_)
        return;
    const CornerHandle handle = drag_->handle();
    // The drag is cleared before the signal, so slots see no running drag and requestMove and
    // nudges are accepted again.
    drag_.reset();
    lastTarget_.reset();
    emit dragFinished(handle);
}

void DiagramView::wheelEvent(QWheelEvent* event)
{
    QPoint delta = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        // One notch is 120. Example: a delta of 240 multiplies the zoom by ZoomStep squared, about
        // the centre at the pointer.
        const double notches = delta.y() / WheelNotch;
        zoomAbout(zoom_ * std::pow(ZoomStep, notches), event->position());
    } else {
        // Shift with a vertical-only wheel pans sideways.
        if ((event->modifiers() & Qt::ShiftModifier) && delta.x() == 0)
            delta = QPoint(delta.y(), 0);
        // 24 view pixels per notch. Example: a delta of (0, 120) moves the pan 24 pixels down.
        setView(zoom_, pan_ + QPointF(delta.x(), delta.y()) * (WheelPan / WheelNotch));
    }
    // Accepted so the wheel does not reach the parent widget.
    event->accept();
}

bool DiagramView::zoomKey(QKeyEvent* event)
{
    // Without Ctrl no zoom key applies, and the key is handled further by keyPressEvent.
    if (!(event->modifiers() & Qt::ControlModifier))
        return false;
    const QPointF middle(width() / 2.0, height() / 2.0);
    switch (event->key()) {
    case Qt::Key_Plus:
    // Equal is taken too, so Ctrl with the unshifted key of "+" zooms in as well.
    case Qt::Key_Equal:
        zoomAbout(zoom_ * ZoomStep, middle);
        return true;
    case Qt::Key_Minus:
        zoomAbout(zoom_ / ZoomStep, middle);
        return true;
    case Qt::Key_0:
        // The view does not reset itself; it only asks for the default view.
        emit defaultViewRequested();
        return true;
    default:
        return false;
    }
}

void DiagramView::keyPressEvent(QKeyEvent* event)
{
    if (zoomKey(event))
        return;
    // Escape with nothing selected goes to the base class.
    if (event->key() == Qt::Key_Escape && selected_) {
        select(std::nullopt);
        return;
    }
    int dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    // Keys other than arrows go to the base class.
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Arrows are consumed even when no move is possible, so they do not reach other widgets.
    if (!selected_ || !layout_.isMovable(*selected_) || locked_ || drag_)
        return;
    const int step = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    // Qualified because the member signal nudged hides the free function of the same name.
    const DiagramPoint target = korvane::nudged(layout_, *selected_, dx * step, dy * step);
    // At the range's edge the target equals the position and no signal is sent.
    if (target != layout_.position(*selected_))
        emit nudged(*selected_, target);
}

void DiagramView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
    emit focusChanged(true);
    // Gaining focus makes the selected handle the focused accessible child.
    diagramSelectionChanged(*this);
}

void DiagramView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // The release may never come to a view that lost the focus.
    finishDrag();
    // A pan in progress is dropped for the same reason.
    panFrom_.reset();
    update();
    emit focusChanged(false);
}

void DiagramView::hideEvent(QHideEvent* event)
{
    // A hidden view gets no release either, so the drag and pan end here.
    finishDrag();
    panFrom_.reset();
    QWidget::hideEvent(event);
}

}  // namespace korvane
