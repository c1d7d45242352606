#pragma once
// The 512-byte envelope of the USB and TCP links: FF FF FF FF, a 32-bit
// little-endian code, the payload from offset 8, FF fill. A command frame travels
// under code 4108 with the frame at offset 8; the processor's reply comes back the
// same way, so the reply is always read from offset 8.

#include "core/base/Frame.h"
#include "core/link/DeviceLink.h"

#include <cstdint>

namespace korvane {

constexpr std::uint32_t CommandEnvelopeCode = 4108;
constexpr int EnvelopeCodeOffset = 4;
constexpr int EnvelopePayloadOffset = 8;

// The envelope that carries a command frame.
Envelope commandEnvelope(const Frame& frame);
// The code at offset 4.
std::uint32_t envelopeCode(const Envelope& envelope);
// The 12 bytes at offset 8.
Frame replyIn(const Envelope& envelope);

}  // namespace korvane
