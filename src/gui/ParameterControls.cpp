/*
 * Finds each parameter's slider and its edit box or label, as ParameterControlTable gives them,
 * and the boxes tv1ShiftModeBox to tv4ShiftModeBox; the display array a value does not use stays
 * null.
 */
#include "gui/ParameterControls.h"

#include <stdexcept>
#include <string>

namespace korvane {

namespace {
template <typename T>
T* lookUp(QWidget& window, std::string_view name)
{
    // The name goes in with its length, since a string_view need not end in a null. A missing
    // control throws, so a form without one fails at construction.
    auto* widget = window.findChild<T*>(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    if (!widget)
        throw std::logic_error("missing control " + std::string(name));
    return widget;
}
}  // namespace

ParameterControls::ParameterControls(QWidget& window)
{
    for (int p = 0; p < ParamCount; ++p) {
        const ParameterControlNames& names = ParameterControlTable[p];
        sliders_[p] = lookUp<ParamSlider>(window, names.slider);
        if (names.displayIsEdit)
            edits_[p] = lookUp<DigitEdit>(window, names.display);
        else
            labels_[p] = lookUp<QLabel>(window, names.display);
    }
    for (int n = 1; n <= 4; ++n)
        shiftModeBoxes_[n - 1] = lookUp<QCheckBox>(window, "tv" + std::to_string(n) + "ShiftModeBox");
}

}  // namespace korvane
