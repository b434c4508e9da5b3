#include "cli/peak_memory.h"

#include <sys/resource.h>

namespace quorin {

double peakWorkingSetMiB() {
    struct rusage usage;
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return -1.0;
    return double(usage.ru_maxrss) / 1024.0;  // Linux reports KiB
}

}  // namespace quorin
