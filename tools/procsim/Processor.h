// The processor's own state and how it answers one command frame or one firmware
// packet. No threads and no I/O: the Simulator wraps it with transports and knobs.
#pragma once

#include "Wire.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace procsim {

inline constexpr int kSlotCount = 10;   // memory slots 'A'..'J'
inline constexpr int kOutputCount = 4;  // outputs 'A'..'D'
inline constexpr int kProfileCount = 5; // profiles '0'..'4'

// Corner values of one output: top-left x/y ('X','Y'), top-right x/y ('U','V').
enum Corner { CornerX = 0, CornerY = 1, CornerU = 2, CornerV = 3 };
// Warp values of one slot: ratio H/V ("HR","VR"), position H/V ("HP","VP").
enum Warp { WarpHR = 0, WarpVR = 1, WarpHP = 2, WarpVP = 3 };

struct SlotData {
    std::array<std::array<int, 4>, kOutputCount> corners{};
    std::array<int, 4> warp{};
};

struct AlignmentData {
    std::array<SlotData, kSlotCount> memory{};
    int loopRange = 0;
    int loopTime = 0;
};

AlignmentData defaultAlignment();

struct ProcessorState {
    AlignmentData live = defaultAlignment();
    std::array<AlignmentData, kProfileCount> profiles{defaultAlignment(), defaultAlignment(),
                                                     defaultAlignment(), defaultAlignment(),
                                                     defaultAlignment()};
    int resolution = 1;
    int model = 403;

    // Firmware side.
    std::vector<std::uint8_t> image; // collected image, sized by the last start packet
    std::uint32_t imageSize = 0;     // size announced by the last start packet
    bool imageStarted = false;
    int probeZeros = 0;              // probes answered with 0 before the board mask
    int probesAnswered = 0;          // probes answered since the last start or finish
    std::uint8_t boardMask = 0x0F;
    unsigned wrongChecksums = 0;     // bit i: report checksum i+1 off by one
    int finishCount = 0;
};

// Maps a slot/output/corner/warp letter to an index, or -1 when out of range.
int slotIndex(char letter);   // 'A'..'J'
int outputIndex(char letter); // 'A'..'D'
int cornerIndex(char letter); // 'X','Y','U','V'
int warpIndex(char axis, char kind); // 'H'/'V' and 'R'/'P'

class Processor {
public:
    ProcessorState state;

    // The reply to one command frame. Every frame gets exactly one reply.
    Frame answerFrame(const Frame& request);

    // The answer to one firmware packet (an envelope whose code is not 4108), or
    // nothing for the finish packet.
    std::optional<Envelope> answerPacket(const Envelope& packet);

    // Byte sum of the collected image, the value the end packets report.
    std::uint32_t imageSum() const;
};

} // namespace procsim
