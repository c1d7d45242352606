/*
 * Picks the screen that shares the largest area with the frame, keeping fallback when none
 * overlaps. A frame not wholly inside that screen is then shrunk and shifted into it.
 */
#include "gui/WindowPlacement.h"

#include <algorithm>

namespace korvane {

namespace {

long long area(QRect rect) { return rect.isEmpty() ? 0 : static_cast<long long>(rect.width()) * rect.height(); }

}  // namespace

QRect placedOnScreen(QRect frame, const std::vector<QRect>& screens, QRect fallback)
{
    QRect screen = fallback;
    long long most = 0;
    for (const QRect& candidate : screens) {
        const long long shared = area(candidate.intersected(frame));
        // A strict comparison, so on a tie the first screen listed wins.
        if (shared > most) {
            most = shared;
            screen = candidate;
        }
    }
    if (screen.contains(frame))
        return frame;
    // Shrinking first keeps clamp's upper bound no lower than its lower one. Example: screen 0,0
    // 1920x1080 and frame 400x300 at 1800,100: left becomes 1919-400+1 = 1520, top stays 100.
    QRect placed(frame.topLeft(), frame.size().boundedTo(screen.size()));
    placed.moveLeft(std::clamp(placed.left(), screen.left(), screen.right() - placed.width() + 1));
    placed.moveTop(std::clamp(placed.top(), screen.top(), screen.bottom() - placed.height() + 1));
    return placed;
}

}  // namespace korvane
