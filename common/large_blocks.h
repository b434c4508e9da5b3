#pragma once

// Memory for large arrays (kLargeBlockFrom bytes or more): each block is mapped on its own,
// and one of kHugePagesFrom bytes or more starts on a huge-page boundary and is backed by
// huge pages where the system offers them, so that filling it takes one page fault per 2 MiB
// instead of one per 4 KiB.

#include <cstddef>

namespace quorin {

// Each block is a mapping or two of its own, and a process has some 65000: at 1 MiB or more,
// even a 16 GiB scene made of such arrays stays far below that.
inline constexpr size_t kLargeBlockFrom = 1u << 20;

// A block of at least `bytes`; throws std::bad_alloc when none can be mapped.
void* allocateLargeBlock(size_t bytes);
// Gives a block back (the size it was asked with), to the system or, while a
// LargeBlockReuse is alive, to be handed out again.
void freeLargeBlock(void* block, size_t bytes) noexcept;

// While one is alive, freed large blocks are kept and handed out again to requests they
// hold, the smallest that fits first. A command that drops a scene-sized object and builds
// the next of the same shape then builds it in pages that are already mapped, instead of
// fresh ones that the kernel must map and clear first (which costs as much as filling them).
// The kept blocks go back to the system when the last one ends.
class LargeBlockReuse {
public:
    LargeBlockReuse();
    ~LargeBlockReuse();
    LargeBlockReuse(const LargeBlockReuse&) = delete;
    LargeBlockReuse& operator=(const LargeBlockReuse&) = delete;
};

}  // namespace quorin
