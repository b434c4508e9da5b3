#pragma once

#include <cstdint>

namespace quorin::max {

// Notes that the renderer just answered one of the host's requirement queries with yes: the
// host asks them when it prepares a final render, so the time tells the interactive sessions
// that one is starting. Writes "concurrency requirement queried" to the trace log.
void noteConcurrencyQuery();

// The monotonic clock in milliseconds at the last such query; 0 when there was none.
uint64_t lastConcurrencyQueryMs();

}  // namespace quorin::max
