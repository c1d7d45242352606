#include "gui/widgets/OutputGroupBox.h"

#include <QStyleOptionGroupBox>

namespace korvane {

OutputGroupBox::OutputGroupBox(QWidget* parent) : QGroupBox(parent) {}

void OutputGroupBox::setTitleColour(const QColor& colour)
{
    titleColour_ = colour;
    update();
}

void OutputGroupBox::initStyleOption(QStyleOptionGroupBox* option) const
{
    QGroupBox::initStyleOption(option);
    // The style draws the title in the option's window-text colour; the option's
    // palette is used for this group's own drawing only, not by its children.
    if (titleColour_.isValid()) {
        option->textColor = titleColour_;
        option->palette.setColor(QPalette::WindowText, titleColour_);
    }
}

}  // namespace korvane
