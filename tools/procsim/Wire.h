// Byte-level helpers for the processor's side of the link: 12-byte ASCII frames
// and 512-byte envelopes. Written independently of the tool's own encoders so that
// a fault on either side shows up as a mismatch instead of cancelling out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace procsim {

inline constexpr std::size_t kFrameSize = 12;
inline constexpr std::size_t kEnvelopeSize = 512;
inline constexpr std::size_t kPayloadOffset = 8;
inline constexpr std::size_t kBlockSize = 256;

// Envelope code that marks a command frame at offset 8.
inline constexpr std::uint32_t kFrameCode = 4108;

// Firmware packet codes.
namespace code {
inline constexpr std::uint32_t StandardStart = 17;
inline constexpr std::uint32_t StandardData = 18;
inline constexpr std::uint32_t StandardEnd = 19;
inline constexpr std::uint32_t Commit = 20;
inline constexpr std::uint32_t PrefixStart = 21;
inline constexpr std::uint32_t PrefixData = 22;
inline constexpr std::uint32_t PrefixEnd = 23;
inline constexpr std::uint32_t BoardProbe = 144;
inline constexpr std::uint32_t LargeStart = 145;
inline constexpr std::uint32_t LargeData = 146;
inline constexpr std::uint32_t LargeEnd = 147;
inline constexpr std::uint32_t Finish = 0x12345678;
} // namespace code

using Frame = std::array<std::uint8_t, kFrameSize>;
using Envelope = std::array<std::uint8_t, kEnvelopeSize>;

inline std::uint32_t readLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

inline void writeLe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

inline void writeLe16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// An envelope as the processor sends it: FF FF FF FF, the code, 0xFF everywhere else.
inline Envelope makeEnvelope(std::uint32_t envelopeCode)
{
    Envelope e;
    e.fill(0xFF);
    writeLe32(e.data() + 4, envelopeCode);
    return e;
}

// Digits as the tool decodes them: sum of (byte - '0') * weight, whatever the bytes
// are. A non-digit therefore yields a digit below 0 or above 9 rather than an error.
inline int decodeDigits(const std::uint8_t* p, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i)
        value = value * 10 + (int(p[i]) - '0');
    return value;
}

// Writes v (clamped into what `count` digits can hold) as ASCII digits, most
// significant first.
inline void encodeDigits(std::uint8_t* p, int count, int v)
{
    int limit = 1;
    for (int i = 0; i < count; ++i)
        limit *= 10;
    if (v < 0)
        v = 0;
    if (v >= limit)
        v = limit - 1;
    for (int i = count - 1; i >= 0; --i) {
        p[i] = std::uint8_t('0' + v % 10);
        v /= 10;
    }
}

inline Frame frameFromText(const std::string& text)
{
    Frame f{};
    for (std::size_t i = 0; i < 10 && i < text.size(); ++i)
        f[i] = std::uint8_t(text[i]);
    f[10] = '\r';
    f[11] = '\n';
    return f;
}

// Bytes 0..9 as a string, exactly as received.
inline std::string frameText(const Frame& f) { return std::string(f.begin(), f.begin() + 10); }

// Printable form for logs: non-printable bytes as \xNN.
std::string printable(const std::uint8_t* p, std::size_t n);

} // namespace procsim
