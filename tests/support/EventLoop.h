#pragma once
// The event-loop helpers live with the core tests, which need them without widgets.
#include "../core/support/EventLoop.h"
