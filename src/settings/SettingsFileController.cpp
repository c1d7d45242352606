#include "settings/SettingsFileController.h"

#include "app/AppContext.h"

namespace korvane {

SettingsFileController::SettingsFileController(AppContext& ctx) : ctx_(ctx) {}

}  // namespace korvane
