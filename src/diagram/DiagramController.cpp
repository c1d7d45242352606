#include "diagram/DiagramController.h"

#include "app/AppContext.h"

namespace korvane {

DiagramController::DiagramController(AppContext& ctx) : ctx_(ctx) {}

void DiagramController::DrawLayoutDiagram() {}

}  // namespace korvane
