#include "params/ParamEditor.h"

#include "app/AppContext.h"

namespace korvane {

ParamEditor::ParamEditor(AppContext& ctx) : ctx_(ctx) {}

void ParamEditor::RealTimeModeClick() {}

}  // namespace korvane
