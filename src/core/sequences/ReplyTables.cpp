/*
 * Holds the step table that drives the read-back, write and model-query sequences, and builds each
 * step's frame by patching the shared command templates. A row gives a step number, what to do
 * with the reply, the parameter a stored reply goes to, the frame to send and the step that
 * follows. Some rows also carry a second plan and step, or a closing flag. findStepRow finds a row
 * by binary search, buildStepFrame turns the row's FramePlan into template bytes, and
 * decodeReplyValue reads a reply's digits.
 */
#include "core/sequences/ReplyTables.h"

#include "core/params/ParameterTable.h"

#include <algorithm>
#include <cstdio>

namespace korvane {

namespace {

constexpr int corner(int output, ParamKind kind) { return param::corner(output, kind); }

// A corner read carries the command letter and the output letter but no parameter.
constexpr FramePlan cornerRead(char letter, char output) { return {FrameKind::CornerRead, letter, output}; }
// Warp reads carry no parameter (-1); readMarker asks buildStepFrame to set byte 6 of the warp
// template.
constexpr FramePlan warpRead(char a, char b, bool readMarker = false) { return {FrameKind::WarpRead, a, b, -1, readMarker}; }
constexpr FramePlan loopRead(char which) { return {FrameKind::LoopRead, which, 0}; }
// Warp kinds map to an axis letter, H or V, and a kind letter, R or P. Loop kinds need no letters.
// Every other kind is a corner, with its corner letter and output letter.
constexpr FramePlan write(int param)
{
    const ParamInfo& info = Params[param];
    switch (info.kind) {
    case ParamKind::WarpRatioH: return {FrameKind::WarpWrite, 'H', 'R', param};
    case ParamKind::WarpRatioV: return {FrameKind::WarpWrite, 'V', 'R', param};
    case ParamKind::WarpPosH: return {FrameKind::WarpWrite, 'H', 'P', param};
    case ParamKind::WarpPosV: return {FrameKind::WarpWrite, 'V', 'P', param};
    case ParamKind::LoopRange: return {FrameKind::LoopRangeWrite, 0, 0, param};
    case ParamKind::LoopTime: return {FrameKind::LoopTimeWrite, 0, 0, param};
    default: return {FrameKind::CornerWrite, cornerLetter(info.kind), outputLetter(info.output), param};
    }
}
// An empty plan: the row sends nothing.
constexpr FramePlan none() { return {}; }

using K = ParamKind;
constexpr auto TLX = K::TopLeftX, TLY = K::TopLeftY, TRX = K::TopRightX, TRY = K::TopRightY;
constexpr auto Store = ReplyAction::Store;
// Ack rows take the reply only as a go-ahead and store nothing. Rows 3 and 103 carry a second plan
// and step that jump to 16 and 123, past outputs 2 to 4.
constexpr auto Ack = ReplyAction::None;

// Sorted by step.
constexpr StepRow Steps[] = {
    // Read-back: each reply answers the request the previous row sent.
    {0, Store, corner(1, TLX), cornerRead('Y', 'A'), 1},
    {1, Store, corner(1, TLY), cornerRead('U', 'A'), 2},
    {2, Store, corner(1, TRX), cornerRead('V', 'A'), 3},
    {3, Store, corner(1, TRY), cornerRead('X', 'B'), 4, warpRead('H', 'R', true), 16},
    {4, Store, corner(2, TLX), cornerRead('Y', 'B'), 5},
    {5, Store, corner(2, TLY), cornerRead('U', 'B'), 6},
    {6, Store, corner(2, TRX), cornerRead('V', 'B'), 7},
    {7, Store, corner(2, TRY), cornerRead('X', 'C'), 8},
    {8, Store, corner(3, TLX), cornerRead('Y', 'C'), 9},
    {9, Store, corner(3, TLY), cornerRead('U', 'C'), 10},
    {10, Store, corner(3, TRX), cornerRead('V', 'C'), 11},
    {11, Store, corner(3, TRY), cornerRead('X', 'D'), 12},
    {12, Store, corner(4, TLX), cornerRead('Y', 'D'), 13},
    {13, Store, corner(4, TLY), cornerRead('U', 'D'), 14},
    {14, Store, corner(4, TRX), cornerRead('V', 'D'), 15},
    {15, Store, corner(4, TRY), warpRead('H', 'R', true), 16},
    {16, Store, param::WRH, warpRead('V', 'R'), 17},
    {17, Store, param::WRV, warpRead('H', 'P'), 18},
    {18, Store, param::WPH, warpRead('V', 'P'), 19},
    {19, Store, param::WPV, loopRead('R'), 20},
    {20, Store, param::LR, loopRead('T'), 21},
    {21, Store, param::LT, none(), IdleStep, {}, -1, true},

    // Write: the first frame ("S00MMB+001") is sent by the start; each reply sends the next.
    {100, Ack, -1, write(corner(1, TLX)), 101},
    {101, Ack, -1, write(corner(1, TLY)), 102},
    {102, Ack, -1, write(corner(1, TRX)), 103},
    {103, Ack, -1, write(corner(1, TRY)), 105, write(corner(1, TRY)), 123},
    {105, Ack, -1, write(corner(2, TLX)), 107},
    {107, Ack, -1, write(corner(2, TLY)), 108},
    {108, Ack, -1, write(corner(2, TRX)), 109},
    {109, Ack, -1, write(corner(2, TRY)), 111},
    {111, Ack, -1, write(corner(3, TLX)), 113},
    {113, Ack, -1, write(corner(3, TLY)), 114},
    {114, Ack, -1, write(corner(3, TRX)), 115},
    {115, Ack, -1, write(corner(3, TRY)), 117},
    {117, Ack, -1, write(corner(4, TLX)), 119},
    {119, Ack, -1, write(corner(4, TLY)), 120},
    {120, Ack, -1, write(corner(4, TRX)), 121},
    {121, Ack, -1, write(corner(4, TRY)), 123},
    {123, Ack, -1, write(param::WRH), 124},
    {124, Ack, -1, write(param::WRV), 125},
    {125, Ack, -1, write(param::WPH), 126},
    {126, Ack, -1, {FrameKind::MarkerOff}, 127},
    {127, Ack, -1, write(param::WPV), 128},
    {128, Ack, -1, write(param::LR), 129},
    {129, Ack, -1, write(param::LT), 130},
    {130, Ack, -1, none(), IdleStep, {}, -1, true},

    // Model query, entered by StartModelQuery after a link opens.
    {300, ReplyAction::Resolution, -1, {FrameKind::ModelQuery}, 301},
    {301, ReplyAction::Model, -1, none(), IdleStep},
};

// findStepRow relies on this order, so a row added out of order fails to compile.
static_assert(std::ranges::is_sorted(Steps, {}, &StepRow::step));

}  // namespace

FramePlan writeFrameFor(int param)
{
    // The live sender uses this same plan, so a live command and its write-sequence frame are
    // built alike.
    return write(param);
}

const StepRow* findStepRow(std::int32_t step)
{
    // A step missing from the table, such as 104, lands on row 105; its step differs, so the
    // result is nullptr.
    const auto* it = std::ranges::lower_bound(Steps, step, {}, &StepRow::step);
    return it != std::end(Steps) && it->step == step ? it : nullptr;
}

namespace {
// Bytes 3..5 of the loop template: "MLR" for the loop range, "MLT" for the loop time.
void setLoopCommand(Frame& frame, char kind)
{
    frame[3] = 'M';
    frame[4] = 'L';
    frame[5] = static_cast<std::uint8_t>(kind);
}
}  // namespace

Frame& buildStepFrame(CommandTemplates& t, const FramePlan& plan, int paramValue)
{
    switch (plan.kind) {
    case FrameKind::CornerRead:
        // Byte 3 holds the command letter. The slot letter in byte 4 is left as selectSlot wrote
        // it.
        t.CornerTemplate[3] = static_cast<std::uint8_t>(plan.first);
        t.CornerTemplate[framepos::CornerOutputLetter] = static_cast<std::uint8_t>(plan.second);
        return t.CornerTemplate;
    case FrameKind::CornerWrite:
        t.CornerTemplate[3] = static_cast<std::uint8_t>(plan.first);
        t.CornerTemplate[framepos::CornerOutputLetter] = static_cast<std::uint8_t>(plan.second);
        putFourDigits(t.CornerTemplate, paramValue);
        return t.CornerTemplate;
    case FrameKind::WarpRead:
        t.WarpTemplate[3] = static_cast<std::uint8_t>(plan.first);
        t.WarpTemplate[4] = static_cast<std::uint8_t>(plan.second);
        // Only rows 3 and 15 set readMarker, so the later warp reads in a read-back reuse byte 6
        // as that first request left it.
        if (plan.readMarker)
            t.WarpTemplate[6] = 'R';  // bytes 7..9 keep the digits of the last warp value written
        return t.WarpTemplate;
    case FrameKind::WarpWrite:
        t.WarpTemplate[3] = static_cast<std::uint8_t>(plan.first);
        t.WarpTemplate[4] = static_cast<std::uint8_t>(plan.second);
        putSignedThreeDigits(t.WarpTemplate, paramValue);
        return t.WarpTemplate;
    case FrameKind::LoopRead:
        setLoopCommand(t.LoopTemplate, plan.first);
        putReadRequest(t.LoopTemplate);
        return t.LoopTemplate;
    case FrameKind::LoopRangeWrite:
        setLoopCommand(t.LoopTemplate, 'R');
        putLoopRange(t.LoopTemplate, paramValue);
        return t.LoopTemplate;
    case FrameKind::LoopTimeWrite:
        setLoopCommand(t.LoopTemplate, 'T');
        putSignedThreeDigits(t.LoopTemplate, paramValue);
        return t.LoopTemplate;
    case FrameKind::MarkerOff:
        // Write step 126 sends this between the horizontal and vertical warp positions.
        return t.ShiftMarkerLeft;  // "S00MMB+000", never patched
    case FrameKind::ModelQuery:
        return t.ModelQuery;
    case FrameKind::None:
        break;
    }
    return t.CornerTemplate;  // unreachable for rows that send
}

int decodeReplyValue(const std::uint8_t* reply, std::int32_t step)
{
    // Bytes 7 to 9 are three digits, and corner replies (steps 0 to 15) add byte 6 as the
    // thousands. Bytes 6 to 9 reading "1920" give 1920 at step 0 but 920 at step 16.
    int value = 100 * (reply[7] - '0') + 10 * (reply[8] - '0') + (reply[9] - '0');
    if (step >= 0 && step <= 15)
        value += 1000 * (reply[6] - '0');
    return value;
}

int resolutionIndex(int replyValue)
{
    // Replies 0 to 9 pass through; 12 or -1 give DefaultResolutionIndex.
    return replyValue >= 0 && replyValue <= 9 ? replyValue : DefaultResolutionIndex;
}

std::string modelName(int modelValue)
{
    // A model value of 105 gives the first name and 401 gives the second.
    return modelValue <= 400 ? "Vela2" : "Vela8";
}

std::string resolutionText(int width, int height)
{
    // Two ints and " x " take at most 25 characters, so 32 holds any pair; snprintf would cut
    // anything longer.
    char text[32];
    std::snprintf(text, sizeof text, "%d x %d", width, height);
    return text;
}

}  // namespace korvane
