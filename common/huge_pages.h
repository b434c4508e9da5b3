#pragma once

#include <cstddef>

namespace quorin {

// Asks the kernel to back a large buffer that is about to be filled with huge pages: one
// page fault then maps 2 MiB instead of 4 KiB, which for scene files and their arrays (tens
// to thousands of MiB, each byte written once) is most of the cost of filling them. Only a
// hint, for buffers of at least 4 MiB; call it before the first write.
void adviseHugePages(void* data, size_t bytes);

}  // namespace quorin
