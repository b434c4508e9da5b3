#pragma once

namespace quorin {

// The process-wide one-shot test fault. The switch keeps the pointer, not a copy: names must
// live for the whole process (callers pass string literals). Null disarms.
void armTestFault(const char* name);

// True exactly once, for the first caller that tests the armed name; that call disarms it.
bool consumeTestFault(const char* name);

}  // namespace quorin
