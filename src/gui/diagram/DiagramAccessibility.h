#pragma once
// The diagram view as assistive technology and automation see it: the view with one
// accessible child per handle shown, in Tab's order. A child is named as its
// sliders are ("TV2 top-left"), its value is "X, Y" in output pixels, it is
// focused while its handle is selected in the focused view, and setting its value
// text ("640, 20") moves the corner as a drag to that spot would.
//
// Threading: the GUI thread.

#include "gui/diagram/CornerEditing.h"

namespace korvane {

class DiagramView;

// Makes the view's accessible objects ours; called by every view, takes effect once.
void installDiagramAccessibility();
// A handle's corner moved: tells assistive technology, when any listens.
void diagramHandleMoved(DiagramView& view, CornerHandle handle);
// The selection or the view's focus changed.
void diagramSelectionChanged(DiagramView& view);

}  // namespace korvane
