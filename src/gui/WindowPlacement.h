#pragma once
// Where a window goes so that all of it can be reached: onto the screen it is on.

#include <QRect>

#include <vector>

namespace korvane {

// frame (a window with its title bar and borders) moved onto the screen it lies on
// most, out of screens (their available areas); onto fallback when it lies on none.
// A frame that is wholly on its screen stays where it is; one larger than the
// screen is made as large as the screen.
QRect placedOnScreen(QRect frame, const std::vector<QRect>& screens, QRect fallback);

}  // namespace korvane
