#include "gui/binders/DiagramBinder.h"

#include "core/device/Processor.h"
#include "core/texts/UiTextIds.h"
#include "gui/DiagramWindow.h"
#include "gui/EventGuard.h"
#include "gui/Shortcuts.h"
#include "gui/diagram/DiagramRenderer.h"
#include "ui_MainWindow.h"

namespace korvane {

DiagramBinder::DiagramBinder(BindingContext& context, DiagramWindow& window) : context_(context), window_(window)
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

    ParameterSet& parameters = context.processor.parameters();
    connect(&parameters, &ParameterSet::valueChanged, this, [this](int param) {
        if (isCorner(Params[param].kind))
            draw();
    });
    connect(&parameters, &ParameterSet::singleOutputModeChanged, this, &DiagramBinder::draw);
}

void DiagramBinder::draw()
{
    // A hidden window keeps its last drawing; showing it draws afresh.
    if (!window_.isVisible())
        return;
    const ParameterSet& parameters = context_.processor.parameters();
    std::array<OutputTopCorners, 4> outputs;
    for (int n = 1; n <= 4; ++n) {
        const auto at = [&](ParamKind kind) { return parameters.value(param::corner(n, kind)); };
        outputs[n - 1].topLeft = {at(ParamKind::TopLeftX), at(ParamKind::TopLeftY)};
        outputs[n - 1].topRight = {at(ParamKind::TopRightX), at(ParamKind::TopRightY)};
    }
    renderLayoutDiagram(window_.picture(), outputs, parameters.singleOutputMode());
    window_.showPicture();
}

}  // namespace korvane
