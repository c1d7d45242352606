/*
 * Ties the Diagram check box to the diagram window and draws the layout from the corner controls.
 * Drawing reads the top-left and top-right positions of outputs 1 to 4, hands them with the
 * single-output flag to the renderer, and then shows the picture.
 */
#include "diagram/DiagramController.h"

#include "app/AppContext.h"
#include "app/AppState.h"
#include "app/TForm1.h"
#include "core/params/ParameterTable.h"
#include "diagram/DiagramRenderer.h"
#include "diagram/TForm2.h"
#include "ui/Controls.h"
#include "ui/Events.h"
#include "ui_TForm1.h"


namespace korvane {

DiagramController::DiagramController(AppContext& ctx) : ctx_(ctx), controls_(ctx.form)
{
    onEvent(ctx_.ui.ImgOn, &QCheckBox::toggled, this, ctx_.dialogs, [this] { ImgOnClick(); });
    // Without a diagram window only the check box is wired, and ImgOnClick does nothing.
    if (ctx_.Form2)
        onEvent(ctx_.Form2, &TForm2::closedByUser, this, ctx_.dialogs, [this] { Form2Close(); });
}

void DiagramController::DrawLayoutDiagram()
{
    TForm2* form = ctx_.Form2;
    if (!form || !form->isVisible())
        return;

    std::array<OutputTopCorners, 4> outputs;
    // The controls number outputs from 1, hence n + 1; each output takes its four corner kinds.
    for (int n = 0; n < 4; ++n) {
        const auto at = [&](ParamKind kind) { return controls_.corner(n + 1, kind).position(); };
        outputs[n].topLeft = {at(ParamKind::TopLeftX), at(ParamKind::TopLeftY)};
        outputs[n].topRight = {at(ParamKind::TopRightX), at(ParamKind::TopRightY)};
    }
    renderLayoutDiagram(form->picture(), outputs, ctx_.state.SingleOutputMode);
    form->showPicture();
}

void DiagramController::ImgOnClick()
{
    if (!ctx_.Form2)
        return;
    if (ctx_.ui.ImgOn->isChecked()) {
        ctx_.Form2->show();
        DrawLayoutDiagram();
    } else {
        ctx_.Form2->hide();
    }
}

void DiagramController::Form2Close()
{
    // Unchecking the box runs its click handling, which hides the window.
    setCheckedRaising(ctx_.ui.ImgOn, false);
}

}  // namespace korvane
