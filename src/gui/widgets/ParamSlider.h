#pragma once
// The slider of one alignment value: a horizontal scroll bar that moves one step
// per key press or click and takes the keyboard focus, so that its keys (arrows,
// Page Up/Down, Home, End) reach it. Every position of a drag is a change of its own.

#include <QScrollBar>

namespace korvane {

class ParamSlider : public QScrollBar {
    Q_OBJECT
public:
    explicit ParamSlider(QWidget* parent = nullptr);
};

}  // namespace korvane
