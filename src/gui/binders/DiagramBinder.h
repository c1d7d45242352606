#pragma once
// The "Diagram" box and the diagram window: checked shows the window with the
// outputs' outlines as the parameter set holds them, and every change of a corner
// (or of single-output mode) is drawn while it shows; unchecked hides it. Closing
// the window unchecks the box.

#include "gui/binders/BindingContext.h"

#include <QObject>

namespace korvane {

class DiagramWindow;

class DiagramBinder : public QObject {
    Q_OBJECT
public:
    DiagramBinder(BindingContext& context, DiagramWindow& window);

private:
    void draw();

    BindingContext& context_;
    DiagramWindow& window_;
};

}  // namespace korvane
