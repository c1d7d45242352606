/*
 * Builds processor frames by patching the shared command templates in place and returning
 * references to them. A returned frame stays as it is only until the next call that patches the
 * same template. The selected slot and profile are kept only inside those template bytes, and the
 * getters read them back from there.
 */
#include "core/sequences/CommandSet.h"

#include "core/params/ParameterTable.h"

namespace korvane {

void CommandSet::selectSlot(int slot)
{
    const auto letter = static_cast<std::uint8_t>(indexLetter(slot));
    // Both templates get the same letter, so corner and warp frames always address the same slot.
    templates_.CornerTemplate[framepos::CornerIndexLetter] = letter;
    templates_.WarpTemplate[framepos::WarpIndexLetter] = letter;
}

int CommandSet::slot() const
{
    // The stored letter minus 'A' plus one: 'C' reads back as slot 3.
    return templates_.CornerTemplate[framepos::CornerIndexLetter] - 'A' + 1;
}

void CommandSet::selectProfile(int profile)
{
    // Profile 3 is stored as the digit '2'; profile() turns '2' back into 3.
    templates_.ProfileTemplate[framepos::ProfileDigit] = static_cast<std::uint8_t>('0' + profile - 1);
}

int CommandSet::profile() const
{
    return templates_.ProfileTemplate[framepos::ProfileDigit] - '0' + 1;
}

const Frame& CommandSet::valueFrame(int param, int value)
{
    return buildStepFrame(templates_, writeFrameFor(param), value);
}

const Frame& CommandSet::stepFrame(const FramePlan& plan, int paramValue)
{
    return buildStepFrame(templates_, plan, paramValue);
}

const Frame& CommandSet::firstReadRequest()
{
    // Only the command letter and the output letter are patched, so the request goes to the slot
    // last selected.
    Frame& frame = templates_.CornerTemplate;  // byte 4 keeps the slot letter
    frame[framepos::Command] = static_cast<std::uint8_t>(cornerLetter(ParamKind::TopLeftX));
    frame[framepos::CornerOutputLetter] = static_cast<std::uint8_t>(outputLetter(1));
    putReadRequest(frame);
    return frame;
}

const Frame& CommandSet::profileCommand(char action)
{
    // Only the action byte changes; the profile digit stays whatever selectProfile wrote last.
    templates_.ProfileTemplate[framepos::ProfileAction] = static_cast<std::uint8_t>(action);
    return templates_.ProfileTemplate;
}

}  // namespace korvane
