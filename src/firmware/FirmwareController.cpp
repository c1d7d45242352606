#include "firmware/FirmwareController.h"

#include "app/AppContext.h"

namespace korvane {

FirmwareController::FirmwareController(AppContext& ctx) : ctx_(ctx) {}

void FirmwareController::DownloadStep() {}
void FirmwareController::LinkClosed(bool) {}

}  // namespace korvane
