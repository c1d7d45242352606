/*
 * Holds the running program's one AppState, built on the first call.
 */
#include "app/AppState.h"

namespace korvane {

AppState& appState()
{
    static AppState state;
    return state;
}

}  // namespace korvane
