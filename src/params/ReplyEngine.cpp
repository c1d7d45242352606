#include "params/ReplyEngine.h"

#include "app/AppContext.h"
#include "app/AppState.h"
#include "link/LinkController.h"

namespace korvane {

ReplyEngine::ReplyEngine(AppContext& ctx) : ctx_(ctx) {}

void ReplyEngine::HandleReply() {}
void ReplyEngine::StartReadBack() {}
void ReplyEngine::StartWriteSequence(int) {}
void ReplyEngine::StartModelQuery()
{
    // Right after a link opens: ask for the output resolution; the reply is step 300.
    ctx_.link->SendFrame(ctx_.state.templates.ResolutionQuery);
    ctx_.state.ReplyStep = 300;
}
void ReplyEngine::ApplyDeviceModel(int) {}

}  // namespace korvane
