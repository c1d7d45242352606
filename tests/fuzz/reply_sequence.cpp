// The processor's replies to command frames, as the reply engine routes them: a
// reply's digit bytes decoded at its step, the step's row in the step tables, and
// the frame the row sends next. The input is a series of sequences (read-back,
// write, model query), each fed with fuzzed replies and slider positions.
//
// What must hold for any reply:
//  - the decoded value is the digit arithmetic of bytes 6..9 and lies in its range,
//    and replies of digits read as the decimal number they show;
//  - every step a sequence reaches has its row, each reply moves the sequence
//    forward, and every sequence ends (idle) after a bounded number of replies;
//  - every frame sent is "S00" + command + argument + CR LF; reads carry the read
//    marker 'R', writes carry the slider position, and reading a written frame
//    back at the step that reads that parameter gives the position again;
//  - a read-back stores, and a write sends, every parameter of the enabled outputs
//    exactly once.

#include "FuzzCheck.h"
#include "core/base/Frame.h"
#include "core/params/ParameterTable.h"
#include "core/sequences/ReplyTables.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

using namespace korvane;

namespace {

constexpr int MaxSequences = 16;
// Far more replies than any sequence has steps: a sequence that is still running
// after this many has a loop in its table.
constexpr int MaxRepliesPerSequence = 64;

// The digits a parameter's frame carries: four for corners, three for the others.
int digitCount(int param) { return param < CornerParamCount ? 4 : 3; }

bool isDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }

void checkDecoding(const std::uint8_t* reply, std::int32_t step)
{
    const int value = decodeReplyValue(reply, step);
    const bool corner = step >= 0 && step <= 15;
    const int first = corner ? 6 : 7;
    int expected = 0;
    bool digits = true;
    for (int i = first; i <= 9; ++i) {
        expected = expected * 10 + (reply[i] - '0');
        digits = digits && isDigit(reply[i]);
    }
    FUZZ_CHECK(value == expected);
    // Each byte counts -48..207.
    FUZZ_CHECK(corner ? value >= -48 * 1111 && value <= 207 * 1111 : value >= -48 * 111 && value <= 207 * 111);
    if (digits)
        FUZZ_CHECK(value >= 0 && value <= (corner ? 9999 : 999));
}

// The read-back step whose reply stores a parameter.
std::int32_t readStepOf(int param)
{
    for (std::int32_t step = ReadBackFirstStep; step <= 21; ++step) {
        const StepRow* row = findStepRow(step);
        if (row && row->action == ReplyAction::Store && row->param == param)
            return step;
    }
    FUZZ_CHECK(false);
    return -1;
}

bool isReadKind(FrameKind kind)
{
    return kind == FrameKind::CornerRead || kind == FrameKind::WarpRead || kind == FrameKind::LoopRead;
}

bool isWriteKind(FrameKind kind)
{
    return kind == FrameKind::CornerWrite || kind == FrameKind::WarpWrite || kind == FrameKind::LoopRangeWrite ||
           kind == FrameKind::LoopTimeWrite;
}

void checkFrame(const Frame& frame, const FramePlan& plan, int position)
{
    FUZZ_CHECK(frameText(frame).substr(0, 3) == "S00");
    FUZZ_CHECK(frame[10] == '\r' && frame[11] == '\n');
    if (isReadKind(plan.kind))
        FUZZ_CHECK(frame[framepos::Argument] == 'R');
    if (isWriteKind(plan.kind)) {
        FUZZ_CHECK(plan.param >= 0 && plan.param < ParamCount);
        // The processor echoes a write; its reply read at the parameter's read-back
        // step gives the position written.
        FUZZ_CHECK(decodeReplyValue(frame.data(), readStepOf(plan.param)) == position);
        if (digitCount(plan.param) == 3 && plan.kind != FrameKind::LoopRangeWrite)
            FUZZ_CHECK(frame[framepos::Argument] == '+');
    }
}

enum class Sequence { ReadBack, Write, ModelQuery };

struct Engine {
    CommandTemplates templates;
    bool singleOutput = false;
    std::array<int, ParamCount> stored{};  // how often each parameter was stored or written
};

// A slider position inside the digits its frame carries.
int positionFor(int param, std::uint16_t raw)
{
    if (Params[param].kind == ParamKind::LoopRange)
        return raw % 11;
    return raw % (digitCount(param) == 4 ? 10000 : 1000);
}

void runSequence(Engine& engine, Sequence sequence, fuzz::Input& in)
{
    engine.stored.fill(0);
    std::int32_t step = sequence == Sequence::ReadBack ? ReadBackFirstStep
                        : sequence == Sequence::Write  ? WriteFirstStep
                                                       : ModelQueryFirstStep;
    if (sequence == Sequence::ReadBack) {
        // The first request of a read-back: TV1's top-left X with the read marker.
        Frame& frame = engine.templates.CornerTemplate;
        frame[framepos::Command] = 'X';
        frame[framepos::CornerOutputLetter] = static_cast<std::uint8_t>(outputLetter(1));
        putReadRequest(frame);
    }
    const bool single = engine.singleOutput;
    int replies = 0;
    while (step != IdleStep) {
        FUZZ_CHECK(++replies <= MaxRepliesPerSequence);
        Frame reply{};
        const auto bytes = in.bytes(FrameSize);
        std::copy(bytes.begin(), bytes.end(), reply.begin());
        checkDecoding(reply.data(), step);
        const int value = decodeReplyValue(reply.data(), step);

        const StepRow* row = findStepRow(step);
        FUZZ_CHECK(row != nullptr && row->step == step);
        switch (row->action) {
        case ReplyAction::Store:
            FUZZ_CHECK(sequence == Sequence::ReadBack);
            FUZZ_CHECK(row->param >= 0 && row->param < ParamCount);
            ++engine.stored[row->param];
            break;
        case ReplyAction::Resolution: {
            const int index = resolutionIndex(value);
            FUZZ_CHECK(index >= 0 && index < static_cast<int>(ResolutionTable.size()));
            FUZZ_CHECK(value < 0 || value > 9 || index == value);
            break;
        }
        case ReplyAction::Model: {
            const auto name = modelName(value);
            FUZZ_CHECK(name == (value <= 400 ? "Vela2" : "Vela8"));
            engine.singleOutput = value == SingleOutputModel;
            break;
        }
        case ReplyAction::None:
            FUZZ_CHECK(sequence == Sequence::Write);
            break;
        }

        const bool alternative = single && row->singleNextStep >= 0;
        const FramePlan& next = alternative ? row->singleNext : row->next;
        const std::int32_t nextStep = alternative ? row->singleNextStep : row->nextStep;
        FUZZ_CHECK(nextStep == IdleStep || nextStep > step);
        FUZZ_CHECK(nextStep == IdleStep || findStepRow(nextStep) != nullptr);
        if (next.kind != FrameKind::None) {
            const int position = next.param >= 0 ? positionFor(next.param, in.take<std::uint16_t>()) : 0;
            const Frame& frame = buildStepFrame(engine.templates, next, position);
            checkFrame(frame, next, position);
            FUZZ_CHECK(sequence != Sequence::ReadBack || isReadKind(next.kind));
            FUZZ_CHECK(sequence != Sequence::Write || isWriteKind(next.kind) || next.kind == FrameKind::MarkerOff);
            FUZZ_CHECK(sequence != Sequence::ModelQuery || next.kind == FrameKind::ModelQuery);
            if (isWriteKind(next.kind))
                ++engine.stored[next.param];
        } else {
            FUZZ_CHECK(nextStep == IdleStep);
            FUZZ_CHECK(row->endsSequence == (sequence != Sequence::ModelQuery));
        }
        step = nextStep;
    }

    if (sequence == Sequence::ModelQuery)
        return;
    // Every parameter of the enabled outputs once; TV2..TV4 not at all in
    // single-output mode.
    for (int p = 0; p < ParamCount; ++p) {
        const bool enabled = !single || Params[p].output <= 1;
        FUZZ_CHECK(engine.stored[p] == (enabled ? 1 : 0));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    Engine engine;
    for (int i = 0; i < MaxSequences && !in.empty(); ++i) {
        const auto op = in.take<std::uint8_t>();
        if (op & 0x80) {
            // A reply at any step, as a stray or late reply finds the runner.
            const auto step = in.take<std::int32_t>();
            const auto reply = in.bytes(FrameSize);
            Frame frame{};
            std::copy(reply.begin(), reply.end(), frame.begin());
            checkDecoding(frame.data(), step);
            const StepRow* row = findStepRow(step);
            FUZZ_CHECK(row == nullptr || row->step == step);
            continue;
        }
        runSequence(engine, static_cast<Sequence>(op % 3), in);
    }
    return 0;
}
