#pragma once

#include <cstddef>

namespace quorin {

inline constexpr size_t kHugePageBytes = 2u << 20;
// The smallest buffer worth huge pages.
inline constexpr size_t kHugePagesFrom = 2u << 20;

// Asks the kernel to back a large buffer that is about to be filled with huge pages: one
// page fault then maps 2 MiB instead of 4 KiB, which for scene files and their arrays (tens
// to thousands of MiB, each byte written once) is most of the cost of filling them. Only a
// hint, for buffers of at least kHugePagesFrom, and only for the whole huge pages inside the
// buffer; call it before the first write.
void adviseHugePages(void* data, size_t bytes);

}  // namespace quorin
