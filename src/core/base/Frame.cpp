/*
 * Builds, reads and patches the 12-byte command frames. makeFrame lays out the text and CR LF,
 * each put encoder overwrites only argument bytes 6..9, and isReplyFrame checks a received frame
 * position by position against the reply shape.
 */
#include "core/base/Frame.h"

#include <cassert>

namespace korvane {

Frame makeFrame(std::string_view firstTen)
{
    // Checked only in debug builds.
    assert(firstTen.size() == 10);
    Frame frame{};
    for (int i = 0; i < 10; ++i)
        frame[i] = static_cast<std::uint8_t>(firstTen[i]);
    frame[10] = '\r';
    frame[11] = '\n';
    return frame;
}

std::string_view frameText(const Frame& frame)
{
    // A view into the frame's own bytes, valid while the frame lives; CR LF is left out.
    return {reinterpret_cast<const char*>(frame.data()), 10};
}

namespace {
bool isDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }
bool isCapital(std::uint8_t b) { return b >= 'A' && b <= 'Z'; }
}  // namespace

bool isReplyFrame(const Frame& frame)
{
    return frame[0] == 'S' && frame[1] == '0' && frame[2] == '0'  //
           && isCapital(frame[3]) && isCapital(frame[4]) && isCapital(frame[5])
           && (isDigit(frame[6]) || frame[6] == '+' || frame[6] == '-')  //
           && isDigit(frame[7]) && isDigit(frame[8])  //
           && (isDigit(frame[9]) || frame[9] == ':')  //
           && frame[10] == '\r' && frame[11] == '\n';
}

static std::uint8_t digit(int d) { return static_cast<std::uint8_t>('0' + d); }

void putFourDigits(Frame& frame, int value)
{
    // Example: 1234 gives '1', '2', '3', '4'.
    frame[6] = digit(value / 1000);
    frame[7] = digit((value % 1000) / 100);
    frame[8] = digit((value % 100) / 10);
    frame[9] = digit(value % 10);
}

void putSignedThreeDigits(Frame& frame, int value)
{
    frame[6] = '+';
    // Example: 45 gives "+045".
    frame[7] = digit(value / 100);
    frame[8] = digit((value % 100) / 10);
    frame[9] = digit(value % 10);
}

void putLoopRange(Frame& frame, int value)
{
    frame[6] = '+';
    frame[7] = '0';
    frame[8] = '0';
    frame[9] = digit(value);  // the whole value on one character: 10 goes out as ':'
}

void putReadRequest(Frame& frame)
{
    // 'R' in the first argument byte asks for a value instead of setting one.
    frame[6] = 'R';
    frame[7] = '0';
    frame[8] = '0';
    frame[9] = '0';
}

}  // namespace korvane
