#pragma once
// Command frames: every command to the processor is 12 ASCII bytes
// "S00" + three command bytes + four argument bytes + CR LF, sent from one of
// eight templates that are patched in place. A patched byte keeps its value
// until it is patched again (the memory slot letter and profile digit rely on it).

#include <array>
#include <cstdint>
#include <string_view>

namespace korvane {

constexpr int FrameSize = 12;
using Frame = std::array<std::uint8_t, FrameSize>;

// Builds a frame from ten characters followed by CR LF.
Frame makeFrame(std::string_view firstTen);

// The frame's first ten bytes as text (for tests, logs and the simulator's checks).
std::string_view frameText(const Frame& frame);

struct CommandTemplates {
    Frame CornerTemplate = makeFrame("S00XAA0000");
    Frame WarpTemplate = makeFrame("S00HRAR000");
    Frame LoopTemplate = makeFrame("S00MLR+000");
    Frame ProfileTemplate = makeFrame("S00PFL+000");
    Frame ShiftMarkerLeft = makeFrame("S00MMB+000");
    Frame ShiftMarkerRight = makeFrame("S00MMB+001");
    Frame ModelQuery = makeFrame("S00MDNR001");       // asks for the model value
    Frame ResolutionQuery = makeFrame("S00OPMR000");  // asks for the output resolution index
};

// Byte positions inside a frame.
namespace framepos {
constexpr int Command = 3;     // first command byte
constexpr int Argument = 6;    // first argument byte
constexpr int CornerIndexLetter = 4;
constexpr int CornerOutputLetter = 5;
constexpr int WarpIndexLetter = 5;
constexpr int ProfileAction = 5;
constexpr int ProfileDigit = 9;
}  // namespace framepos

// Argument encoders: each writes bytes 6..9 of the frame and nothing else.
// Values outside the digit range are written digit by digit as the arithmetic gives them.
void putFourDigits(Frame& frame, int value);          // "dddd"
void putSignedThreeDigits(Frame& frame, int value);   // "+ddd"
void putLoopRange(Frame& frame, int value);           // "+00" + ('0' + value), 10 -> ':'
void putReadRequest(Frame& frame);                    // "R000"

// Whether 12 bytes have the shape of a reply frame, the only thing the processor
// sends in answer to a command frame. Anything else (bytes of another device on a
// wrong port, a download answer, noise) is no reply and must not be taken as one.
// Each position takes exactly the characters a processor puts there:
//   0..2   "S00"
//   3..5   the command, three capital letters 'A'..'Z' (every command is spelt so)
//   6      a digit (the thousands of a corner value) or a sign, '+' or '-' (every
//          other value; the tool only ever sends '+', and the sign is not decoded)
//   7, 8   digits
//   9      a digit, or ':' (a loop range of 10 is written as '0' + 10)
//   10, 11 CR LF
bool isReplyFrame(const Frame& frame);

// Output letter 'A'..'D' of output 1..4, and memory index letter 'A'..'J' of slot 1..10.
constexpr char outputLetter(int output) { return static_cast<char>('A' + output - 1); }
constexpr char indexLetter(int slot) { return static_cast<char>('A' + slot - 1); }

}  // namespace korvane
