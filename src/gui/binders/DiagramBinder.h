#pragma once
// The "Diagram" box and the diagram window: checked shows the window with the
// outputs' outlines as the parameter set holds them, and every change of a corner
// (or of single-output mode, shift mode or the corners' range) is drawn while it
// shows; unchecked hides it. Closing the window unchecks the box.
//
// The handles of the diagram move the corners the way their sliders do: each move
// sets the values in the parameter set, so the sliders and boxes follow, shift mode
// and single-output mode hold and real-time mode sends what a slider move to the
// same value sends. A drag, from press to release, is one step of the history; so
// is a burst of nudges on one handle (until another handle is selected or any other
// change is made). While a read-back, a write or a download runs, no handle moves.
//
// The window's place and size and the drawing's zoom and pan are remembered
// between runs (RememberedDiagram) each time the window is hidden.

#include "core/files/RememberedDiagram.h"
#include "gui/binders/BindingContext.h"
#include "gui/diagram/CornerEditing.h"

#include <QObject>

namespace korvane {

class DiagramWindow;

class DiagramBinder : public QObject {
    Q_OBJECT
public:
    // userSettingsFile: where the window's view is remembered; the user's settings when empty.
    DiagramBinder(BindingContext& context, DiagramWindow& window, const QString& userSettingsFile = QString());

private:
    void draw();
    void updateLocked();
    void recallView();
    void rememberView();

    BindingContext& context_;
    DiagramWindow& window_;
    RememberedDiagram remembered_;
};

}  // namespace korvane
