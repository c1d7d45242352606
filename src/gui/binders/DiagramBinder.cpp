/*
 * Ties the diagram window to the main window's diagram box and to the processor's parameter set.
 * The box shows or hides the window, and parameter changes redraw it. The view's drags, nudges and
 * move requests go through CornerMoves into the history. The view's lock follows whether editing
 * is locked. Its zoom, pan and window geometry are recalled at construction and remembered each
 * time the window hides.
 */
#include "gui/binders/DiagramBinder.h"

#include "core/device/Processor.h"
#include "core/params/ParameterHistory.h"
#include "core/texts/UiTextIds.h"
#include "gui/DiagramWindow.h"
#include "gui/EventGuard.h"
#include "gui/binders/CornerMoves.h"
#include "gui/Shortcuts.h"
#include "gui/diagram/DiagramView.h"
#include "ui_MainWindow.h"

namespace korvane {

DiagramBinder::DiagramBinder(BindingContext& context, DiagramWindow& window, const QString& userSettingsFile)
    : context_(context), window_(window), remembered_(userSettingsFile)
{
    onEvent(context.ui.diagramBox, &QAbstractButton::toggled, this, context.dialogs, [this](bool on) {
        // draw() does nothing while the window is hidden, so it has to come after show().
        if (on) {
            window_.show();
            draw();
        } else {
            window_.hide();
        }
    });
    bindShortcut(*context.ui.diagramBox, shortcut::Diagram, context.texts, {uitext::Diagram},
                 QStringLiteral("shows or hides the diagram of the outputs' outlines"));
    // Unchecking the box runs the toggled handler, which hides the window, so box and window stay
    // in step.
    connect(&window, &DiagramWindow::closedByUser, this, [this] { context_.ui.diagramBox->setChecked(false); });
    connect(&window, &DiagramWindow::hidden, this, &DiagramBinder::rememberView);

    ParameterSet& parameters = context.processor.parameters();
    connect(&parameters, &ParameterSet::valueChanged, this, [this](int param) {
        // Only corner values change the drawing; other parameters leave it alone.
        if (isCorner(Params[param].kind))
            draw();
    });
    connect(&parameters, &ParameterSet::singleOutputModeChanged, this, &DiagramBinder::draw);
    connect(&parameters, &ParameterSet::shiftModeChanged, this, &DiagramBinder::draw);
    connect(&parameters, &ParameterSet::rangeChanged, this, &DiagramBinder::draw);

    DiagramView& view = window.view();
    // A drag opens one history step when it starts and closes it when it ends, so every corner
    // move in between becomes a single undo step.
    onEvent(&view, &DiagramView::dragStarted, this, context.dialogs, [this] { context_.history.beginStep(); });
    onEvent(&view, &DiagramView::dragged, this, context.dialogs,
            [this](CornerHandle handle, DiagramPoint target) { moveCorner(context_.processor, handle, target); });
    onEvent(&view, &DiagramView::dragFinished, this, context.dialogs, [this] { context_.history.endStep(); });
    onEvent(&view, &DiagramView::nudged, this, context.dialogs, [this](CornerHandle handle, DiagramPoint target) {
        nudgeCorner(context_.processor, context_.history, handle, target);
    });
    onEvent(&view, &DiagramView::moveRequested, this, context.dialogs,
            [this](CornerHandle handle, DiagramPoint target) {
                // A single requested move is its own history step.
                ParameterHistory::Step step(context_.history);
                moveCorner(context_.processor, handle, target);
            });
    // Nudges after another handle was selected start a step of their own.
    connect(&view, &DiagramView::selectionChanged, this, [this] { context_.history.seal(); });

    Processor& processor = context.processor;
    connect(&processor.runner(), &SequenceRunner::busyChanged, this, &DiagramBinder::updateLocked);
    connect(&processor, &Processor::availabilityChanged, this, &DiagramBinder::updateLocked);
    connect(&processor, &Processor::busyChanged, this, &DiagramBinder::updateLocked);
    // Sets the lock from the processor's current state before any of the signals above arrive.
    updateLocked();
    recallView();
}

void DiagramBinder::draw()
{
    // A hidden window keeps its last drawing; showing it draws afresh.
    if (!window_.isVisible())
        return;
    const ParameterSet& parameters = context_.processor.parameters();
    window_.view().setCorners(cornerLayout(parameters), parameters.singleOutputMode());
}

void DiagramBinder::updateLocked()
{
    window_.view().setLocked(editingLocked(context_.processor));
}

void DiagramBinder::recallView()
{
    const RememberedDiagram::View view = remembered_.recall();
    if (view.geometry) {
        // Placed onto its screen when shown.
        window_.resize(view.geometry->size().expandedTo(DiagramWindow::MinimumSize));
        window_.move(view.geometry->topLeft());
    }
    // Without remembered values the view starts at zoom 1 with no pan.
    window_.view().setView(view.zoom.value_or(1.0), view.pan.value_or(QPointF()));
}

void DiagramBinder::rememberView()
{
    const DiagramView& view = window_.view();
    // The place of the window with its frame, as move() takes it, and its inside's size.
    remembered_.remember({QRect(window_.pos(), window_.size()), view.zoom(), view.pan()});
}

}  // namespace korvane
