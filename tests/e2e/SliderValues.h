#pragma once
// The 22 values as the window's sliders show them, and every slider moved as the
// user would move it, for the end-to-end tests that compare what the window shows
// with what the processor holds.

#include "core/params/ParameterTable.h"
#include "gui/ParameterControls.h"
#include "gui/widgets/ParamSlider.h"

#include <array>

namespace korvane::test {

using Values = std::array<int, ParamCount>;

inline Values sliderValues(const ParameterControls& controls)
{
    Values values{};
    for (int p = 0; p < ParamCount; ++p)
        values[p] = controls.slider(p).value();
    return values;
}

inline void moveSliders(const ParameterControls& controls, const Values& values)
{
    for (int p = 0; p < ParamCount; ++p)
        controls.slider(p).setValue(values[p]);
}

}  // namespace korvane::test
