#pragma once

#include <cstdint>

namespace quorin {

// value rounded up to a multiple of alignment; an alignment of 0 or 1 leaves it as it is.
inline uint64_t roundUpToMultiple(uint64_t value, uint64_t alignment) {
    if (alignment == 0) return value;
    return (value + alignment - 1) / alignment * alignment;
}

}  // namespace quorin
