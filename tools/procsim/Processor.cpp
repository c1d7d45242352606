/*
 * Simulates the processor end of the link. answerFrame handles text frames: bytes 3..5 name the
 * value, byte 6 'R' asks for a read, and anything else writes. It reads or writes warp and corner
 * values per slot, the loop range and time, resolution, model and profile copies, and echoes
 * anything it does not recognise. answerPacket handles binary envelopes for an image download. A
 * start packet sizes a zero-filled buffer, data packets copy blocks into it, and end packets
 * return the byte sum, optionally raised by 1 by bits of wrongChecksums. Board probes and the
 * finish packet answer from counters in the same state.
 */
#include "Processor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace procsim {

// Printable ASCII other than backslash passes through, CR and LF become \r and \n, and every other
// byte becomes \xHH. A backslash therefore appears as \x5C.
std::string printable(const std::uint8_t* p, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = p[i];
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(c));
            out += buf;
        }
    }
    return out;
}

AlignmentData defaultAlignment()
{
    AlignmentData a;
    // Every slot gets corners {0, 0, 1920, 0} for each output and warp values {100, 100, 50, 50}.
    for (SlotData& slot : a.memory) {
        for (auto& output : slot.corners)
            output = {0, 0, 1920, 0};
        slot.warp = {100, 100, 50, 50};
    }
    return a;
}

// Slot letters 'A'..'J' map to 0..9 and output letters 'A'..'D' map to 0..3. Any other letter
// gives −1, which the callers test for.
int slotIndex(char letter) { return letter >= 'A' && letter <= 'J' ? letter - 'A' : -1; }
int outputIndex(char letter) { return letter >= 'A' && letter <= 'D' ? letter - 'A' : -1; }

int cornerIndex(char letter)
{
    switch (letter) {
    case 'X': return CornerX;
    case 'Y': return CornerY;
    case 'U': return CornerU;
    case 'V': return CornerV;
    default: return -1;
    }
}

int warpIndex(char axis, char kind)
{
    // Only axis H or V together with kind R or P give one of the four warp indices.
    if ((axis != 'H' && axis != 'V') || (kind != 'R' && kind != 'P'))
        return -1;
    if (kind == 'R')
        return axis == 'H' ? WarpHR : WarpVR;
    return axis == 'H' ? WarpHP : WarpVP;
}

namespace {

bool is(const Frame& f, std::size_t at, const char* text)
{
    // Compares only strlen(text) bytes starting at at, without looking for a terminator in the
    // frame.
    return std::memcmp(f.data() + at, text, std::strlen(text)) == 0;
}

// Reply that carries a value: the request's bytes 0..5, then bytes 6..9, CR LF.
Frame valueReply(const Frame& request)
{
    // Starts as a copy of the request, so bytes 0..9 stay as sent until the caller overwrites
    // 6..9.
    Frame r = request;
    r[10] = '\r';
    r[11] = '\n';
    return r;
}

// '+' and three digits in bytes 6..9.
void putSigned3(Frame& r, int v)
{
    r[6] = '+';
    encodeDigits(r.data() + 7, 3, v);
}

} // namespace

Frame Processor::answerFrame(const Frame& request)
{
    const bool read = request[6] == 'R';
    const char c3 = char(request[3]), c4 = char(request[4]), c5 = char(request[5]);
    AlignmentData& live = state.live;

    // Warp ratio/position: axis, kind, slot. Checked before corners because a
    // warp kind ('R', 'P') is never a slot letter.
    if (const int w = warpIndex(c3, c4); w >= 0 && slotIndex(c5) >= 0) {
        // A write takes three digits from bytes 7..9 and is answered by echoing the request.
        int& value = live.memory[slotIndex(c5)].warp[w];
        if (!read) {
            value = decodeDigits(request.data() + 7, 3);
            return request;
        }
        Frame r = valueReply(request);
        putSigned3(r, value);
        return r;
    }

    // Corner: corner letter, slot, output.
    if (const int c = cornerIndex(c3); c >= 0 && slotIndex(c4) >= 0 && outputIndex(c5) >= 0) {
        int& value = live.memory[slotIndex(c4)].corners[outputIndex(c5)][c];
        if (!read) {
            // Corner values use all four bytes 6..9 as digits, with no sign byte, and are clamped
            // to 0..9999 on write.
            value = std::clamp(decodeDigits(request.data() + 6, 4), 0, 9999);
            return request;
        }
        Frame r = valueReply(request);
        encodeDigits(r.data() + 6, 4, value);
        return r;
    }

    if (is(request, 3, "MLR")) {
        if (!read) {
            // "+00L": the range is '0' + value in byte 9, so 10 arrives as ':'.
            // The digit arithmetic over bytes 7..9 gives exactly that value.
            live.loopRange = decodeDigits(request.data() + 7, 3);
            return request;
        }
        Frame r = valueReply(request);
        const int v = live.loopRange;
        // A range of 0..10 is sent as "+00" plus '0' + v, so 3 gives "+003" and 10 gives "+00:".
        // Other values fall back to three plain digits.
        if (v >= 0 && v <= 10) {
            r[6] = '+';
            r[7] = '0';
            r[8] = '0';
            r[9] = std::uint8_t('0' + v);
        } else {
            putSigned3(r, v);
        }
        return r;
    }

    if (is(request, 3, "MLT")) {
        if (!read) {
            live.loopTime = decodeDigits(request.data() + 7, 3);
            return request;
        }
        Frame r = valueReply(request);
        putSigned3(r, live.loopTime);
        return r;
    }

    if (is(request, 3, "OPM") || is(request, 3, "MDN")) {
        // Only OPM starts with 'O', so it selects the resolution and MDN selects the model.
        int& value = c3 == 'O' ? state.resolution : state.model;
        if (!read) {
            value = decodeDigits(request.data() + 7, 3);
            return request;
        }
        Frame r = valueReply(request);
        putSigned3(r, value);
        return r;
    }

    // Profiles: "PFL+00p" loads, "PFX+00p" saves the slots and loop values.
    if (is(request, 3, "PF") && (c5 == 'L' || c5 == 'X')) {
        // Byte 9 holds the profile digit. A number outside 0..kProfileCount − 1 changes nothing,
        // but the request is still echoed.
        const int p = int(request[9]) - '0';
        if (p >= 0 && p < kProfileCount) {
            if (c5 == 'X')
                state.profiles[p] = live;
            else
                live = state.profiles[p];
        }
        return request;
    }

    // Shift markers (MMB) and anything unknown: echo.
    return request;
}

std::uint32_t Processor::imageSum() const
{
    // Sums every image byte in 32-bit unsigned arithmetic, which wraps on overflow.
    std::uint32_t sum = 0;
    for (std::uint8_t b : state.image)
        sum += b;
    return sum;
}

std::optional<Envelope> Processor::answerPacket(const Envelope& packet)
{
    // The packet code sits in bytes 4..7 and its value in bytes 8..11, both little-endian.
    const std::uint32_t packetCode = readLe32(packet.data() + 4);
    const std::uint32_t value = readLe32(packet.data() + 8);
    Envelope answer = makeEnvelope(packetCode);

    switch (packetCode) {
    case code::StandardStart:
    case code::PrefixStart:
    case code::LargeStart:
        // The value is the image size. The buffer is refilled with zeros to that size, and the
        // probe counter starts over.
        state.imageSize = value;
        state.imageStarted = true;
        state.image.assign(value, 0);
        state.probesAnswered = 0;
        return answer;

    case code::StandardData:
    case code::PrefixData:
    case code::LargeData: {
        // The last block holds only size - offset bytes; without a start packet
        // the whole block is kept.
        std::size_t count = kBlockSize;
        if (state.imageStarted)
            count = value < state.imageSize ? std::min<std::size_t>(kBlockSize, state.imageSize - value) : 0;
        if (count > 0) {
            // The buffer grows when a block reaches past its end, which happens when no start
            // packet came first.
            if (state.image.size() < std::size_t(value) + count)
                state.image.resize(std::size_t(value) + count, 0);
            std::memcpy(state.image.data() + value, packet.data() + 12, count);
        }
        return answer;
    }

    case code::StandardEnd:
    case code::PrefixEnd: {
        std::uint32_t sum = imageSum();
        // Bit 0 of wrongChecksums adds 1 before the low 16 bits are written at bytes 8..9.
        if (state.wrongChecksums & 1u)
            sum += 1;
        writeLe16(answer.data() + 8, std::uint16_t(sum & 0xFFFF));
        return answer;
    }

    case code::LargeEnd: {
        const std::uint32_t sum = imageSum();
        for (int i = 0; i < 4; ++i)
            writeLe32(answer.data() + 8 + 4 * i, sum + ((state.wrongChecksums >> i) & 1u));
        return answer;
    }

    case code::BoardProbe:
        // The first probeZeros probes after a start or finish answer 0, and later ones answer
        // boardMask.
        answer[8] = state.probesAnswered < state.probeZeros ? 0 : state.boardMask;
        ++state.probesAnswered;
        return answer;

    case code::Finish:
        ++state.finishCount;
        state.probesAnswered = 0;
        // A finish packet gets no answer at all.
        return std::nullopt;

    default: // commit and anything else: acknowledge
        return answer;
    }
}

} // namespace procsim
