#pragma once
// The reply engine's sequences as data, and the pure rules around them:
//  - one row per step of the read-back (0..21), the write sequence (100..130) and
//    the model query (300, 301): what the reply is stored into, which frame goes
//    out next and which step follows, with the SingleOutputMode alternative;
//  - how a frame description patches the command templates;
//  - the decoding of a reply's digit bytes, the resolution table and the model names.
// Nothing here knows about widgets; the sequence runner applies a row to the
// parameter set.

#include "core/base/Frame.h"

#include <array>
#include <cstdint>
#include <string>

namespace korvane {

// What a reply does before the next frame is built.
enum class ReplyAction : std::uint8_t {
    None,        // write sequence: the reply only acknowledges
    Store,       // store the reply value into parameter `param`
    Resolution,  // set the corner maxima from ResolutionTable[reply value]
    Model,       // apply the model value and show model name and resolution
};

// Which template a step patches and sends, and how.
enum class FrameKind : std::uint8_t {
    None,            // nothing is sent
    CornerRead,      // CornerTemplate byte 3 := letter, byte 5 := output letter
    WarpRead,        // WarpTemplate bytes 3, 4 := letters (byte 6 := 'R' when readMarker)
    LoopRead,        // LoopTemplate bytes 3..9 := letters + "R000"
    CornerWrite,     // CornerTemplate byte 3, byte 5, four digits of the parameter
    WarpWrite,       // WarpTemplate bytes 3, 4, '+', three digits of the parameter
    LoopRangeWrite,  // LoopTemplate "MLR+00" + ('0' + range)
    LoopTimeWrite,   // LoopTemplate "MLT+" + three digits
    MarkerOff,       // the fixed frame "S00MMB+000"
    ModelQuery,      // the fixed frame "S00MDNR001"
};

struct FramePlan {
    FrameKind kind = FrameKind::None;
    char first = 0;    // corner letter, or first warp/loop letter pair character
    char second = 0;   // output letter of a corner frame, second letter of a warp pair
    int param = -1;    // parameter whose position a write carries (ParameterTable index)
    bool readMarker = false;  // warp read that also puts 'R' into byte 6
};

struct StepRow {
    std::int32_t step;
    ReplyAction action;
    int param;  // for ReplyAction::Store
    FramePlan next;
    std::int32_t nextStep;
    // With SingleOutputMode set, a row that skips TV2..TV4 sends this frame and goes
    // to this step instead (singleNextStep < 0: no alternative).
    FramePlan singleNext{};
    std::int32_t singleNextStep = -1;
    // The reply at this step ends a read-back or write (500 ms wait, panel hidden,
    // timer stopped); the model query ends without that.
    bool endsSequence = false;
};

// The frame that carries parameter `param` to the processor: the write sequence's
// frame for it, which is also its live command.
FramePlan writeFrameFor(int param);

// The row for a step, or null when replies at that step are ignored (9999, 200...).
const StepRow* findStepRow(std::int32_t step);

// First steps and progress ranges of the sequences; IdleStep ends a sequence.
constexpr std::int32_t IdleStep = 9999;
constexpr std::int32_t ReadBackFirstStep = 0;
constexpr std::int32_t WriteFirstStep = 100;
constexpr std::int32_t ModelQueryFirstStep = 300;
constexpr int ReadBackProgressSpan = 19;
constexpr int WriteProgressSpan = 28;
constexpr int ResetProgressSpan = 27;
constexpr int EndOfSequenceWaitMs = 500;

// Patches the template the plan names and returns it, ready to send.
// paramValue is the position of plan.param for the writes (ignored otherwise).
Frame& buildStepFrame(CommandTemplates& templates, const FramePlan& plan, int paramValue);

// The number a reply carries: bytes 7..9 as hundreds, tens and units, and at the
// steps that read a corner value (0..15) byte 6 as thousands. Each byte counts as
// its character code minus '0', digit or not, so '+' in byte 6 gives -5000.
int decodeReplyValue(const std::uint8_t* reply, std::int32_t step);

struct Resolution {
    int width;
    int height;
};
inline constexpr std::array<Resolution, 10> ResolutionTable = {{
    {1280, 720}, {1920, 1080}, {800, 600}, {1024, 768}, {1280, 800},
    {1280, 1024}, {1360, 768}, {1400, 1050}, {1600, 1200}, {1920, 1200},
}};
constexpr int DefaultResolutionIndex = 1;
constexpr int SingleOutputModel = 105;

// The table entry a resolution reply selects: the value itself when it is 0..9;
// anything else, negative values included, selects the default entry 1.
int resolutionIndex(int replyValue);
// "Vela2" up to model value 400, "Vela8" above.
std::string modelName(int modelValue);
// "1920 x 1080".
std::string resolutionText(int width, int height);

}  // namespace korvane
