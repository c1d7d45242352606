/*
 * Builds and reads the 512-byte envelope: the code little-endian at offset 4 and the frame at
 * offset 8, over FF fill.
 */
#include "core/link/Envelope.h"

#include <cstring>

namespace korvane {

Envelope commandEnvelope(const Frame& frame)
{
    Envelope envelope;
    envelope.fill(0xFF);
    for (int i = 0; i < 4; ++i)
        envelope[EnvelopeCodeOffset + i] = static_cast<std::uint8_t>(CommandEnvelopeCode >> (8 * i));
    std::memcpy(envelope.data() + EnvelopePayloadOffset, frame.data(), FrameSize);
    return envelope;
}

std::uint32_t envelopeCode(const Envelope& envelope)
{
    std::uint32_t code = 0;
    // This runs from the highest byte down, the inverse of commandEnvelope's order.
    for (int i = 3; i >= 0; --i)
        code = (code << 8) | envelope[EnvelopeCodeOffset + i];
    return code;
}

Frame replyIn(const Envelope& envelope)
{
    Frame reply;
    std::memcpy(reply.data(), envelope.data() + EnvelopePayloadOffset, FrameSize);
    return reply;
}

}  // namespace korvane
