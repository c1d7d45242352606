#include "gui/binders/DiagramBinder.h"

#include "core/device/Processor.h"
#include "core/params/ParameterHistory.h"
#include "core/texts/UiTextIds.h"
#include "gui/DiagramWindow.h"
#include "gui/EventGuard.h"
#include "gui/Shortcuts.h"
#include "gui/diagram/DiagramView.h"
#include "ui_MainWindow.h"

namespace korvane {

namespace {

// The steps of the history that the nudges of one handle join; apart from the
// sliders' and boxes' keys (ParameterBinder), which lie below 2 x ParamCount.
int nudgeKey(CornerHandle handle) { return 2 * ParamCount + handleIndex(handle); }

}  // namespace

DiagramBinder::DiagramBinder(BindingContext& context, DiagramWindow& window, const QString& userSettingsFile)
    : context_(context), window_(window), remembered_(userSettingsFile)
{
    onEvent(context.ui.diagramBox, &QAbstractButton::toggled, this, context.dialogs, [this](bool on) {
        if (on) {
            window_.show();
            draw();
        } else {
            window_.hide();
        }
    });
    bindShortcut(*context.ui.diagramBox, shortcut::Diagram, context.texts, {uitext::Diagram},
                 QStringLiteral("shows or hides the diagram of the outputs' outlines"));
    connect(&window, &DiagramWindow::closedByUser, this, [this] { context_.ui.diagramBox->setChecked(false); });
    connect(&window, &DiagramWindow::hidden, this, &DiagramBinder::rememberView);

    ParameterSet& parameters = context.processor.parameters();
    connect(&parameters, &ParameterSet::valueChanged, this, [this](int param) {
        if (isCorner(Params[param].kind))
            draw();
    });
    connect(&parameters, &ParameterSet::singleOutputModeChanged, this, &DiagramBinder::draw);
    connect(&parameters, &ParameterSet::shiftModeChanged, this, &DiagramBinder::draw);
    connect(&parameters, &ParameterSet::rangeChanged, this, &DiagramBinder::draw);

    DiagramView& view = window.view();
    onEvent(&view, &DiagramView::dragStarted, this, context.dialogs, [this] { context_.history.beginStep(); });
    onEvent(&view, &DiagramView::dragged, this, context.dialogs,
            [this](CornerHandle handle, DiagramPoint target) { moveCorner(handle, target); });
    onEvent(&view, &DiagramView::dragFinished, this, context.dialogs, [this] { context_.history.endStep(); });
    onEvent(&view, &DiagramView::nudged, this, context.dialogs, [this](CornerHandle handle, DiagramPoint target) {
        ParameterHistory::Step step(context_.history, nudgeKey(handle), ParameterHistory::Merge::WithSameKey);
        moveCorner(handle, target);
    });
    onEvent(&view, &DiagramView::moveRequested, this, context.dialogs,
            [this](CornerHandle handle, DiagramPoint target) {
                ParameterHistory::Step step(context_.history);
                moveCorner(handle, target);
            });
    // Nudges after another handle was selected start a step of their own.
    connect(&view, &DiagramView::selectionChanged, this, [this] { context_.history.seal(); });

    Processor& processor = context.processor;
    connect(&processor.runner(), &SequenceRunner::busyChanged, this, &DiagramBinder::updateLocked);
    connect(&processor, &Processor::availabilityChanged, this, &DiagramBinder::updateLocked);
    connect(&processor, &Processor::busyChanged, this, &DiagramBinder::updateLocked);
    updateLocked();
    recallView();
}

void DiagramBinder::draw()
{
    // A hidden window keeps its last drawing; showing it draws afresh.
    if (!window_.isVisible())
        return;
    window_.view().setCorners(cornerLayout(), context_.processor.parameters().singleOutputMode());
}

CornerLayout DiagramBinder::cornerLayout() const
{
    const ParameterSet& parameters = context_.processor.parameters();
    CornerLayout layout;
    for (int n = 1; n <= 4; ++n) {
        const auto at = [&](ParamKind kind) { return parameters.value(param::corner(n, kind)); };
        layout.corners[n - 1].topLeft = {at(ParamKind::TopLeftX), at(ParamKind::TopLeftY)};
        layout.corners[n - 1].topRight = {at(ParamKind::TopRightX), at(ParamKind::TopRightY)};
        layout.inUse[n - 1] = parameters.outputInUse(n);
    }
    for (int index = 0; index < CornerHandleCount; ++index) {
        const CornerHandle handle = handleAtIndex(index);
        layout.movable[index] =
            parameters.acceptsInput(handleParamX(handle)) && parameters.acceptsInput(handleParamY(handle));
    }
    layout.maxX = parameters.maximum(param::corner(1, ParamKind::TopLeftX));
    layout.maxY = parameters.maximum(param::corner(1, ParamKind::TopLeftY));
    return layout;
}

bool DiagramBinder::busy() const
{
    // Live commands going out do not count: they are what a drag in real time makes.
    Processor& processor = context_.processor;
    return processor.runner().isBusy() || processor.download().isRunning();
}

void DiagramBinder::updateLocked()
{
    window_.view().setLocked(busy());
}

void DiagramBinder::moveCorner(CornerHandle handle, DiagramPoint target)
{
    if (busy())
        return;
    // As a slider move would: each value through the parameter set, X before Y.
    ParameterSet& parameters = context_.processor.parameters();
    parameters.setValue(handleParamX(handle), target.x);
    parameters.setValue(handleParamY(handle), target.y);
}

void DiagramBinder::recallView()
{
    const RememberedDiagram::View view = remembered_.recall();
    if (view.geometry) {
        // Placed onto its screen when shown.
        window_.resize(view.geometry->size().expandedTo(DiagramWindow::MinimumSize));
        window_.move(view.geometry->topLeft());
    }
    window_.view().setView(view.zoom.value_or(1.0), view.pan.value_or(QPointF()));
}

void DiagramBinder::rememberView()
{
    const DiagramView& view = window_.view();
    // The place of the window with its frame, as move() takes it, and its inside's size.
    remembered_.remember({QRect(window_.pos(), window_.size()), view.zoom(), view.pan()});
}

}  // namespace korvane
