#pragma once

// Memory taken straight from the system in whole pages, for blocks too large for the heap,
// and the hint that asks for huge pages behind them.
// Nothing here throws or writes a message: a call that fails returns null, and the caller
// decides what that means.

#include <cstddef>

namespace quorin::os {

// `bytes` of zeroed, readable and writable memory private to this process; null when the
// system has none to give.
void* mapPages(size_t bytes);
// The same, starting at a multiple of `alignment` (a power of two and a multiple of the page
// size); only `bytes` stay mapped.
void* mapAlignedPages(size_t bytes, size_t alignment);
// Gives back pages of a mapping: the whole of it or a part at its start or end.
void unmapPages(void* begin, size_t bytes);

// Asks for huge pages behind a range of whole huge pages, before it is first written. Only a
// hint: a system without them, or one that refuses, leaves the range as it is.
void preferHugePages(void* begin, size_t bytes);

}  // namespace quorin::os
