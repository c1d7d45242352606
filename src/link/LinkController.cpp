#include "link/LinkController.h"

#include "app/AppContext.h"
#include "app/AppState.h"
#include "app/Clock.h"
#include "ui_TForm1.h"

#include <algorithm>
#include <cstring>

namespace korvane {

void buildCommandEnvelope(std::uint8_t* envelope, const Frame& frame)
{
    std::memset(envelope, 0xFF, EnvelopeSize);
    envelope[4] = static_cast<std::uint8_t>(CommandEnvelopeCode & 0xFF);
    envelope[5] = static_cast<std::uint8_t>((CommandEnvelopeCode >> 8) & 0xFF);
    envelope[6] = static_cast<std::uint8_t>((CommandEnvelopeCode >> 16) & 0xFF);
    envelope[7] = static_cast<std::uint8_t>((CommandEnvelopeCode >> 24) & 0xFF);
    std::memcpy(envelope + 8, frame.data(), FrameSize);
}

LinkController::LinkController(AppContext& ctx) : ctx_(ctx)
{
    LinkPlatform& links = ctx.platform.links ? *ctx.platform.links : systemLinkPlatform();
    serial_ = links.createSerialPort();
    tcp_ = links.createTcpClient();
}

LinkController::~LinkController() = default;

LinkController::LinkKind LinkController::selectedLink() const
{
    // The link is read from the radio buttons at every send.
    if (ctx_.ui.RBCOM->isChecked())
        return LinkKind::Serial;
    if (ctx_.ui.RBUSB->isChecked())
        return LinkKind::Usb;
    return LinkKind::Tcp;
}

void LinkController::SendFrame(const Frame& frame)
{
    switch (selectedLink()) {
    case LinkKind::Serial:
        serial_->write(frame.data(), FrameSize);  // a write error ends the action in progress
        break;
    case LinkKind::Usb:
        break;  // the USB output report comes with the USB link
    case LinkKind::Tcp:
        // Over TCP the envelope is built from byte 0 of SendEnvelope; a failed or
        // short send is dropped silently.
        buildCommandEnvelope(ctx_.state.SendEnvelope.data(), frame);
        tcp_->send(ctx_.state.SendEnvelope.data(), EnvelopeSize);
        break;
    }
}

void LinkController::SendFramePaced(const Frame& frame)
{
    SendFrame(frame);
    ctx_.clock.sleepMs(30);
}

void LinkController::SendDownloadPacket()
{
    // Download packets stand in SendEnvelope from byte 1; nothing goes out while no
    // link is open.
    if (!ctx_.state.LinkOpen)
        return;
    if (selectedLink() == LinkKind::Tcp)
        tcp_->send(ctx_.state.SendEnvelope.data() + 1, EnvelopeSize);
}

void LinkController::PurgeSerialIfSelected()
{
    if (selectedLink() == LinkKind::Serial)
        serial_->purge();
}

void LinkController::CNTBTNClick() {}
void LinkController::RestartReplyTimer() {}
void LinkController::TntFormClose() {}

}  // namespace korvane
