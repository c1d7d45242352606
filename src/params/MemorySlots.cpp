#include "params/MemorySlots.h"

#include "app/AppContext.h"

namespace korvane {

MemorySlots::MemorySlots(AppContext& ctx) : ctx_(ctx) {}

}  // namespace korvane
