/*
 * Divides the platform's byte count by 1024 twice, so 3145728 bytes give 3.0.
 */
#include "cli/peak_memory.h"

#include <cstdint>

#include "platform/this_process.h"

namespace quorin {

double peakWorkingSetMiB() {
    uint64_t bytes = 0;
    if (os::peakMemoryBytes(bytes) != 0) return -1.0;
    return double(bytes) / (1024.0 * 1024.0);
}

}  // namespace quorin
