/*
 * Installs a Qt accessibility factory that gives each DiagramView a Canvas interface whose
 * children are Slider interfaces, one per shown handle. Child interfaces are made on first request
 * and registered with QAccessible. Their ids are kept in a fixed array indexed by handleIndex and
 * deleted when the view's interface is destroyed. Children are counted and indexed over
 * shownHandles, so a child's index differs from its handleIndex while outputs are hidden. The free
 * functions turn corner moves and selection changes into value-change and focus events on these
 * children.
 */
#include "gui/diagram/DiagramAccessibility.h"

#include "gui/diagram/DiagramView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QRegularExpression>

#include <array>

namespace korvane {

namespace {

// One handle of the view. It has no object of its own; the view's interface owns it.
class HandleAccessible final : public QAccessibleInterface {
public:
    HandleAccessible(DiagramView* view, CornerHandle handle) : view_(view), handle_(handle) {}

    // QPointer turns null when the view is deleted, so the interface becomes invalid instead of
    // touching a dead widget.
    bool isValid() const override { return view_ && view_->corners().shown(handle_); }
    // A handle has no QObject of its own.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    // The parent is looked up through QAccessible so it is the view's registered interface.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Slider; }

    QString text(QAccessible::Text kind) const override
    {
        if (!view_)
            return {};
        switch (kind) {
        case QAccessible::Name: return handleName(handle_);
        case QAccessible::Value: {
            const DiagramPoint at = view_->corners().position(handle_);
            return QStringLiteral("%1, %2").arg(at.x).arg(at.y);
        }
        case QAccessible::Description:
            return QStringLiteral("Drag the corner, or select it with Tab and move it with the arrow keys "
                                  "(Shift: 10 pixels)");
        default: return {};
        }
    }

    // "X, Y" (or "X Y") moves the corner there.
    void setText(QAccessible::Text kind, const QString& text) override
    {
        if (!view_ || kind != QAccessible::Value)
            return;
        // Two non-negative integers separated by a comma or space, with optional surrounding
        // whitespace. "640, 20" and " 640 20 " match, while "-5, 20" does not and is ignored.
        static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d+)\\s*[, ]\\s*(\\d+)\\s*$"));
        const QRegularExpressionMatch match = pattern.match(text);
        if (match.hasMatch())
            view_->requestMove(handle_, {match.captured(1).toInt(), match.captured(2).toInt()});
    }

    QRect rect() const override
    {
        if (!view_)
            return {};
        const QRect local = view_->handleRect(handle_);
        // handleRect is in view coordinates; only its top-left is mapped to the screen, and the
        // size stays.
        return QRect(view_->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!view_)
            return state;
        const bool selected = view_->selected() == handle_;
        state.focusable = true;
        state.selectable = true;
        state.selected = selected;
        state.focused = selected && view_->hasFocus();
        // Locking the view disables every handle, as do non-movable handles.
        state.disabled = !view_->corners().isMovable(handle_) || view_->isLocked();
        state.invisible = !view_->isVisible();
        return state;
    }

private:
    QPointer<DiagramView> view_;
    CornerHandle handle_;
};

class DiagramViewAccessible final : public QAccessibleWidget {
public:
    explicit DiagramViewAccessible(DiagramView* view) : QAccessibleWidget(view, QAccessible::Canvas) {}
    ~DiagramViewAccessible() override
    {
        // Ids still 0 were never registered and are skipped.
        for (QAccessible::Id id : children_)
            if (id)
                QAccessible::deleteAccessibleInterface(id);
    }

    // Counts only shown handles, so in single-output mode there are two children.
    int childCount() const override { return static_cast<int>(view()->corners().shownHandles().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const auto shown = view()->corners().shownHandles();
        if (index < 0 || index >= static_cast<int>(shown.size()))
            return nullptr;
        // index counts shown handles. Example: with TV2 hidden, index 2 is TV3 top-left.
        return handleInterface(shown[index]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto shown = view()->corners().shownHandles();
        // Only ids already made are compared, so this lookup never creates interfaces.
        for (int i = 0; i < static_cast<int>(shown.size()); ++i)
            if (children_[handleIndex(shown[i])] &&
                QAccessible::accessibleInterface(children_[handleIndex(shown[i])]) == child)
                return i;
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Assistive technology asks in screen coordinates; the markers' rects are in view
        // coordinates.
        const QPoint local = view()->mapFromGlobal(QPoint(x, y));
        for (const CornerHandle handle : view()->corners().shownHandles())
            if (view()->handleRect(handle).contains(local))
                return handleInterface(handle);
        return nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const auto selected = view()->selected();
        // A handle reports focus only while it is selected and the view itself has focus.
        return selected && view()->hasFocus() ? handleInterface(*selected) : nullptr;
    }

    // The interface of a handle, made on first use and kept for the view's life.
    QAccessibleInterface* handleInterface(CornerHandle handle) const
    {
        // A reference into the mutable array, so the id made on first call is stored for later
        // calls.
        QAccessible::Id& id = children_[handleIndex(handle)];
        if (!id)
            id = QAccessible::registerAccessibleInterface(new HandleAccessible(view(), handle));
        return QAccessible::accessibleInterface(id);
    }

private:
    DiagramView* view() const { return static_cast<DiagramView*>(widget()); }

    mutable std::array<QAccessible::Id, CornerHandleCount> children_{};
};

QAccessibleInterface* diagramViewFactory(const QString& className, QObject* object)
{
    // Only objects whose class name is exactly "korvane::DiagramView" get this interface; other
    // classes fall through to Qt's own.
    if (className == QLatin1String("korvane::DiagramView") && object && object->isWidgetType())
        return new DiagramViewAccessible(static_cast<DiagramView*>(object));
    return nullptr;
}

DiagramViewAccessible* viewInterface(DiagramView& view)
{
    // The static_cast relies on the factory being installed, which each DiagramView constructor
    // does.
    return static_cast<DiagramViewAccessible*>(QAccessible::queryAccessibleInterface(&view));
}

}  // namespace

void installDiagramAccessibility()
{
    // A function-local static is initialised once, so repeated calls register the factory only the
    // first time.
    static const bool installed = [] {
        QAccessible::installFactory(diagramViewFactory);
        return true;
    }();
    (void)installed;
}

void diagramHandleMoved(DiagramView& view, CornerHandle handle)
{
    // Without an active listener no interfaces are made; a hidden handle has no child to report.
    if (!QAccessible::isActive() || !view.corners().shown(handle))
        return;
    QAccessibleInterface* child = viewInterface(view)->handleInterface(handle);
    // The event carries the new "X, Y" value text.
    QAccessibleValueChangeEvent event(child, child->text(QAccessible::Value));
    QAccessible::updateAccessibility(&event);
}

void diagramSelectionChanged(DiagramView& view)
{
    // Focus is reported only for a selected handle in the focused view.
    if (!QAccessible::isActive() || !view.hasFocus() || !view.selected())
        return;
    QAccessibleEvent event(viewInterface(view)->handleInterface(*view.selected()), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

}  // namespace korvane
