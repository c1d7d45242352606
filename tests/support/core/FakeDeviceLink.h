#pragma once
// A link for tests of the engines above the link: it records what is sent (with
// the clock's time, when given one), opens and fails when the test says so, and
// delivers receptions the test makes up.

#include "core/base/Clock.h"
#include "core/link/DeviceLink.h"

#include <QString>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::test {

class FakeDeviceLink final : public DeviceLink {
public:
    explicit FakeDeviceLink(LinkKind kind = LinkKind::Tcp, Clock* clock = nullptr) : kind_(kind), clock_(clock) {}

    LinkKind kind() const override { return kind_; }
    LinkAddress address() const override { return {kind_, QStringLiteral("fake"), 7}; }

    void open() override
    {
        ++opens;
        setState(State::Opening);
    }
    void close() override
    {
        const bool wasActive = state() != State::Closed;
        setState(State::Closed);
        if (wasActive)
            emit closed(CloseReason::Requested);
    }
    SendResult sendFrame(const Frame& frame) override
    {
        if (!failNextSend.isEmpty()) {
            SendResult failed{false, failNextSend};
            failNextSend.clear();
            return failed;
        }
        frames.emplace_back(frameText(frame));
        frameTimes.push_back(clock_ ? clock_->tickMs() : 0);
        return {};
    }
    bool offersDownload() const override { return kind_ != LinkKind::Serial; }
    bool sendPacket(const Envelope& packet) override
    {
        packets.push_back(packet);
        packetTimes.push_back(clock_ ? clock_->tickMs() : 0);
        return true;
    }
    void discardInput() override { ++discards; }

    // Test side.
    void finishOpening()
    {
        setState(State::Open);
        emit opened();
    }
    void failOpening(const QString& message)
    {
        setState(State::Closed);
        emit openFailed(message);
    }
    void loseDevice(CloseReason reason = CloseReason::DeviceGone)
    {
        setState(State::Closed);
        emit closed(reason);
    }
    // Delivers a reply whose bytes 0..9 are `text` (CR LF follow).
    void reply(std::string_view text)
    {
        Reception r;
        r.reply = makeFrame(text);
        if (kind_ != LinkKind::Serial) {
            r.envelope.fill(0xFF);
            std::memcpy(r.envelope.data() + 8, r.reply.data(), FrameSize);
            r.hasEnvelope = true;
        }
        emit received(r);
    }
    // Delivers an envelope (USB or TCP), its reply taken from offset 8.
    void envelope(const Envelope& e)
    {
        Reception r;
        r.envelope = e;
        r.hasEnvelope = true;
        std::memcpy(r.reply.data(), e.data() + 8, FrameSize);
        emit received(r);
    }

    std::vector<std::string> frames;  // bytes 0..9 of each frame sent
    std::vector<std::uint32_t> frameTimes;
    std::vector<Envelope> packets;
    std::vector<std::uint32_t> packetTimes;
    int opens = 0;
    int discards = 0;
    QString failNextSend;  // the next sendFrame fails with this message

private:
    LinkKind kind_;
    Clock* clock_;
};

}  // namespace korvane::test
