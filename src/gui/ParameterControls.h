#pragma once
// The controls of the 22 alignment values in the main window, in the parameters'
// canonical order: each value's slider and the edit box or label that shows it,
// and the four shift-mode boxes.

#include "core/params/ParameterTable.h"
#include "gui/widgets/DigitEdit.h"
#include "gui/widgets/ParamSlider.h"

#include <QCheckBox>
#include <QLabel>

#include <array>
#include <string_view>

namespace korvane {

struct ParameterControlNames {
    std::string_view slider;
    std::string_view display;  // an edit box, or a label for the warp ratios and the loop range
    bool displayIsEdit;
};

inline constexpr std::array<ParameterControlNames, ParamCount> ParameterControlTable = {{
    {"topLeftX1Slider", "topLeftX1Edit", true},   {"topLeftY1Slider", "topLeftY1Edit", true},
    {"topRightX1Slider", "topRightX1Edit", true}, {"topRightY1Slider", "topRightY1Edit", true},
    {"topLeftX2Slider", "topLeftX2Edit", true},   {"topLeftY2Slider", "topLeftY2Edit", true},
    {"topRightX2Slider", "topRightX2Edit", true}, {"topRightY2Slider", "topRightY2Edit", true},
    {"topLeftX3Slider", "topLeftX3Edit", true},   {"topLeftY3Slider", "topLeftY3Edit", true},
    {"topRightX3Slider", "topRightX3Edit", true}, {"topRightY3Slider", "topRightY3Edit", true},
    {"topLeftX4Slider", "topLeftX4Edit", true},   {"topLeftY4Slider", "topLeftY4Edit", true},
    {"topRightX4Slider", "topRightX4Edit", true}, {"topRightY4Slider", "topRightY4Edit", true},
    {"warpRatioHSlider", "warpRatioHLabel", false},
    {"warpRatioVSlider", "warpRatioVLabel", false},
    {"warpPositionHSlider", "warpPositionHEdit", true},
    {"warpPositionVSlider", "warpPositionVEdit", true},
    {"loopRangeSlider", "loopRangeLabel", false},
    {"loopTimeSlider", "loopTimeEdit", true},
}};

class ParameterControls {
public:
    // Looks the controls up in window.
    explicit ParameterControls(QWidget& window);

    ParamSlider& slider(int param) const { return *sliders_[param]; }
    // The edit box of a value shown in one; null for the three shown in labels.
    DigitEdit* edit(int param) const { return edits_[param]; }
    // The label of a value shown in one; null for those shown in edit boxes.
    QLabel* label(int param) const { return labels_[param]; }
    QCheckBox& shiftModeBox(int output) const { return *shiftModeBoxes_[output - 1]; }

private:
    std::array<ParamSlider*, ParamCount> sliders_{};
    std::array<DigitEdit*, ParamCount> edits_{};
    std::array<QLabel*, ParamCount> labels_{};
    std::array<QCheckBox*, 4> shiftModeBoxes_{};
};

}  // namespace korvane
