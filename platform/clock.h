#pragma once

// The monotonic clock and sleeping.
// Nothing here throws or writes a message: a call that can fail returns an errno value
// (0 = success) and the caller decides what the failure means and how it reads.

#include <cstdint>

namespace quorin::os {

// Milliseconds of the monotonic clock (never goes back, unaffected by clock changes).
uint64_t tickMs();

void sleepMs(uint32_t ms);

}  // namespace quorin::os
