#pragma once
// The processor simulator's store in the tool's terms: a memory slot ('A'..'J') as
// the 22 values in the canonical order (the loop values belong to no slot), and the
// same values put into a slot. For tests that link the simulator (procsim_core).

#include "core/params/ParameterSet.h"
#include "core/params/ParameterTable.h"
#include "procsim/Simulator.h"

namespace korvane::test {

namespace simulator_store {
inline char outputLetter(int param)
{
    return char('A' + Params[param].output - 1);
}
inline const char* warpName(int param)
{
    switch (param) {
    case param::WRH: return "HR";
    case param::WRV: return "VR";
    case param::WPH: return "HP";
    default: return "VP";
    }
}
}  // namespace simulator_store

inline ParameterValues storedValues(const procsim::Simulator& sim, char slot)
{
    using namespace simulator_store;
    ParameterValues values{};
    for (int p = 0; p < CornerParamCount; ++p)
        values[p] = sim.corner(slot, outputLetter(p), cornerLetter(Params[p].kind));
    for (int p : {param::WRH, param::WRV, param::WPH, param::WPV})
        values[p] = sim.warp(slot, warpName(p));
    values[param::LR] = sim.loopRange();
    values[param::LT] = sim.loopTime();
    return values;
}

inline void storeValues(procsim::Simulator& sim, char slot, const ParameterValues& values)
{
    using namespace simulator_store;
    for (int p = 0; p < CornerParamCount; ++p)
        sim.setCorner(slot, outputLetter(p), cornerLetter(Params[p].kind), values[p]);
    for (int p : {param::WRH, param::WRV, param::WPH, param::WPV})
        sim.setWarp(slot, warpName(p), values[p]);
    // The loop values belong to no slot and have no setter: a test that needs them
    // in the store writes them through the tool.
}

}  // namespace korvane::test
