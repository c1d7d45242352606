#pragma once
// The group of one output's controls: a group box whose title is drawn in the
// output's colour (the colour of its outline in the diagram).
//
// The colour goes straight into the style's drawing of the title, so the window's
// style draws everything else as it does for any group box and the controls inside
// keep their own colours; a style sheet would do the same at a much higher cost in
// start-up time and memory.

#include <QColor>
#include <QGroupBox>

namespace korvane {

class OutputGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit OutputGroupBox(QWidget* parent = nullptr);

    void setTitleColour(const QColor& colour);

protected:
    void initStyleOption(QStyleOptionGroupBox* option) const override;

private:
    QColor titleColour_;
};

}  // namespace korvane
