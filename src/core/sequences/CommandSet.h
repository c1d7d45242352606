#pragma once
// The command templates of one processor and every frame built from them. A frame
// is a template patched in place: bytes a frame does not set keep what the last
// frame built from the same template left in them. The selected memory slot and
// profile live only there (the slot letter in the corner and warp templates, the
// profile digit in the profile template), and a warp read request carries the
// digits of the last warp value written.

#include "core/base/Frame.h"
#include "core/sequences/ReplyTables.h"

namespace korvane {

class CommandSet {
public:
    // Memory slot 1..10: every later corner and warp frame addresses it.
    void selectSlot(int slot);
    int slot() const;
    // Profile 1..5: every later profile command names it.
    void selectProfile(int profile);
    int profile() const;

    // The frame that sets a parameter to a value: its live command and its frame in
    // the write sequence.
    const Frame& valueFrame(int param, int value);
    // A step of a sequence (paramValue: the value a write carries).
    const Frame& stepFrame(const FramePlan& plan, int paramValue);
    // The read request for TV1's top-left X that opens a read-back.
    const Frame& firstReadRequest();
    // Load ('L') or save ('X') the selected profile.
    const Frame& profileCommand(char action);

    const Frame& shiftMarkerLeft() const { return templates_.ShiftMarkerLeft; }
    const Frame& shiftMarkerRight() const { return templates_.ShiftMarkerRight; }
    const Frame& resolutionQuery() const { return templates_.ResolutionQuery; }

    const CommandTemplates& templates() const { return templates_; }

private:
    CommandTemplates templates_;
};

}  // namespace korvane
