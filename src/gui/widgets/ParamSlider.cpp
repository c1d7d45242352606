#include "gui/widgets/ParamSlider.h"

namespace korvane {

ParamSlider::ParamSlider(QWidget* parent) : QScrollBar(Qt::Horizontal, parent)
{
    setSingleStep(1);
    setPageStep(1);
    setTracking(true);
    // A scroll bar takes no focus by default.
    setFocusPolicy(Qt::StrongFocus);
}

}  // namespace korvane
