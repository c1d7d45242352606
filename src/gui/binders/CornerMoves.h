#pragma once
// How the corners are moved from outside their sliders: the diagram's handles and a
// remote control take this one road, so that the sliders and boxes follow, shift
// mode and single-output mode hold, real-time mode sends what a slider move to the
// same value sends, and the history groups the moves as one user's.

#include "gui/diagram/CornerEditing.h"

namespace korvane {

class ParameterHistory;
class ParameterSet;
class Processor;

// Whether the values take no input now: a read-back, a write or a firmware download
// runs. Live commands going out do not count: they are what a move in real time makes.
bool editingLocked(Processor& processor);

// The corners as the parameter set holds them, and what of them takes input.
CornerLayout cornerLayout(const ParameterSet& parameters);

// Sets the handle's corner to target, X before Y as a slider move would; nothing
// while editing is locked.
void moveCorner(Processor& processor, CornerHandle handle, DiagramPoint target);

// A nudge of the handle's corner to target: nudges of one handle in a row are one
// step of the history, until the history is sealed (another handle selected) or
// another change is recorded.
void nudgeCorner(Processor& processor, ParameterHistory& history, CornerHandle handle, DiagramPoint target);

}  // namespace korvane
