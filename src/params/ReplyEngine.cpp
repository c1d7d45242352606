#include "params/ReplyEngine.h"

#include "app/AppContext.h"

namespace korvane {

ReplyEngine::ReplyEngine(AppContext& ctx) : ctx_(ctx) {}

void ReplyEngine::HandleReply() {}
void ReplyEngine::StartReadBack() {}
void ReplyEngine::StartWriteSequence(int) {}
void ReplyEngine::StartModelQuery() {}
void ReplyEngine::ApplyDeviceModel(int) {}

}  // namespace korvane
