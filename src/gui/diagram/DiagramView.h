#pragma once
// The diagram as an editing surface: the layout diagram as the renderer draws it
// (at zoom 1 without panning, pixel for pixel the default drawing of an image of
// the view's size) with the handles of the corners in use, their outputs' names and
// the selected handle with its coordinates drawn over it.
//
// The view owns only how it is looked at (zoom, pan) and the selection; the corners
// it shows are set from outside (setCorners), and a move of the user's is only
// asked for through the signals below: whoever binds the view moves the values
// and sets the corners that result.
//
// Mouse: a press on a handle selects it and, when it takes input, starts a drag
// (Shift keeps the move on one axis, Alt holds snapping off); a press beside the
// handles clears the selection and pans the drawing while the button is held.
// Ctrl+wheel zooms about the pointer; the wheel pans (Shift+wheel sideways).
// Keys: Tab / Shift+Tab select the next / previous movable handle; arrows nudge the
// selected corner by 1 output pixel, Shift+arrows by 10; Escape clears the
// selection; Ctrl+plus / Ctrl+minus zoom about the middle; Ctrl+0 asks for the
// default size and scale.
//
// Threading: the GUI thread.

#include "gui/diagram/CornerEditing.h"
#include "gui/diagram/DiagramRenderer.h"

#include <QImage>
#include <QWidget>

#include <optional>

namespace korvane {

class DiagramView : public QWidget {
    Q_OBJECT
public:
    static constexpr double MinimumZoom = 0.5;
    static constexpr double MaximumZoom = 16.0;
    // Zoom factor of one wheel notch or one Ctrl+plus.
    static constexpr double ZoomStep = 1.25;
    // How near (image pixels) the pointer must be to take a handle.
    static constexpr double HandleRadius = 6;

    explicit DiagramView(QWidget* parent = nullptr);

    // What the drawing shows. The drawing is made afresh when next painted.
    void setCorners(const CornerLayout& layout, bool singleOutputMode);
    const CornerLayout& corners() const { return layout_; }
    // While locked (an operation runs) no handle moves; a drag under way ends.
    void setLocked(bool locked);
    bool isLocked() const { return locked_; }

    // The drawing beneath the handles, at the view's size: white until corners were
    // set, then the diagram as last set.
    const QImage& picture() const;

    DiagramMapping mapping() const;
    double zoom() const { return zoom_; }
    QPointF pan() const { return pan_; }
    // Zoom (held in MinimumZoom..MaximumZoom) about anchor (view pixels): the drawing
    // point under the anchor stays there.
    void zoomAbout(double zoom, QPointF anchor);
    void setView(double zoom, QPointF pan);

    std::optional<CornerHandle> selected() const { return selected_; }
    void select(std::optional<CornerHandle> handle);
    // Where a handle's corner lies in the view (view pixels, exact).
    QPointF handlePoint(CornerHandle handle) const;
    // The rectangle a handle's marker covers in the view.
    QRect handleRect(CornerHandle handle) const;
    // Asks for a handle's corner at target, as a drag would, when it takes input
    // (accessibility's way of moving a handle): moveRequested() follows.
    void requestMove(CornerHandle handle, DiagramPoint target);

signals:
    // A drag of handle began; dragged() follows for each new target; then finished.
    void dragStarted(korvane::CornerHandle handle);
    void dragged(korvane::CornerHandle handle, korvane::DiagramPoint target);
    void dragFinished(korvane::CornerHandle handle);
    // An arrow key asks for the corner at target.
    void nudged(korvane::CornerHandle handle, korvane::DiagramPoint target);
    // Another way of moving than the mouse and keys asks for the corner at target.
    void moveRequested(korvane::CornerHandle handle, korvane::DiagramPoint target);
    void selectionChanged(std::optional<korvane::CornerHandle> handle);
    // Zoom or pan changed.
    void viewChanged();
    // Ctrl+0: back to the default size and scale.
    void defaultViewRequested();
    void focusChanged(bool focused);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void drawHandles(QPainter& painter) const;
    void drawLabels(QPainter& painter) const;
    void drawSelection(QPainter& painter) const;
    bool zoomKey(QKeyEvent* event);
    void finishDrag();
    void changed();

    CornerLayout layout_;
    bool singleOutputMode_ = false;
    bool cornersSet_ = false;
    bool locked_ = false;
    double zoom_ = 1.0;
    QPointF pan_;
    std::optional<CornerHandle> selected_;
    std::optional<CornerDrag> drag_;
    std::optional<DiagramPoint> lastTarget_;
    std::optional<QPointF> panFrom_;
    mutable QImage picture_;
    mutable bool pictureStale_ = true;
};

}  // namespace korvane
