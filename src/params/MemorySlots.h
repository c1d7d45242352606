#pragma once
// Memory slot and profile selection, Read, Write, Reset, profile Load and Save.
// The selected slot and profile live only in the command templates (the slot's
// letter in the corner and warp templates, the profile digit in the profile
// template) and in the radio buttons.

#include "params/ParamControls.h"

#include <QObject>

namespace korvane {

struct AppContext;

class MemorySlots : public QObject {
    Q_OBJECT
public:
    explicit MemorySlots(AppContext& ctx);

    // Puts every parameter back to its default, then writes them to the selected slot.
    void ResetBtnClick();

private:
    void SelectSlot(int tag);
    void SelectProfile(int tag);
    // Load ('L') or save ('X') the selected profile; the answer is ignored.
    void SendProfileCommand(char action);

    AppContext& ctx_;
    ParamControls controls_;
};

}  // namespace korvane
