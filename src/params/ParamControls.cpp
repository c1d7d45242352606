/*
 * Looks up, by object name on the form, each parameter's slider and its display (an edit box or a
 * label, as the table's displayIsEdit says) and the four TVnShiftMode check boxes, once at
 * construction.
 */
#include "params/ParamControls.h"

#include <stdexcept>

namespace korvane {

namespace {
template <typename T>
T* lookUp(QWidget& form, std::string_view name)
{
    auto* widget = form.findChild<T*>(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    // A name that matches no widget of the requested type throws, so a form lacking a control
    // fails at construction.
    if (!widget)
        throw std::logic_error("missing control " + std::string(name));
    return widget;
}
}  // namespace

ParamControls::ParamControls(QWidget& form)
{
    for (int i = 0; i < ParamCount; ++i) {
        sliders_[i] = lookUp<ParamSlider>(form, Params[i].slider);
        if (Params[i].displayIsEdit)
            edits_[i] = lookUp<DigitEdit>(form, Params[i].display);
        else
            labels_[i] = lookUp<QLabel>(form, Params[i].display);
    }
    for (int n = 1; n <= 4; ++n)
        shiftModes_[n - 1] = lookUp<QCheckBox>(form, "TV" + std::to_string(n) + "ShiftMode");
}

}  // namespace korvane
