#pragma once
// The controls of the 22 parameters, looked up once by the names in ParameterTable:
// each parameter's slider and the edit box or label that shows it, and the four
// shift-mode boxes.

#include "core/params/ParameterTable.h"
#include "ui/Controls.h"

#include <QLabel>
#include <array>

namespace korvane {

class ParamControls {
public:
    explicit ParamControls(QWidget& form);

    ParamSlider& slider(int param) const { return *sliders_[param]; }
    // The edit box of a parameter shown in one (null for the three labels).
    DigitEdit* edit(int param) const { return edits_[param]; }
    // The label of a parameter shown in one (null for the edit boxes).
    QLabel* label(int param) const { return labels_[param]; }
    QCheckBox& shiftMode(int output) const { return *shiftModes_[output - 1]; }

    // The slider of a corner value of output 1..4.
    ParamSlider& corner(int output, ParamKind kind) const { return slider(param::corner(output, kind)); }
    DigitEdit& cornerEdit(int output, ParamKind kind) const { return *edit(param::corner(output, kind)); }

private:
    std::array<ParamSlider*, ParamCount> sliders_{};
    std::array<DigitEdit*, ParamCount> edits_{};
    std::array<QLabel*, ParamCount> labels_{};
    std::array<QCheckBox*, 4> shiftModes_{};
};

}  // namespace korvane
