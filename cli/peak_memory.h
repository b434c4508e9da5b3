#pragma once

namespace quorin {

// The process's peak resident memory in MiB, or -1 when the system cannot tell.
double peakWorkingSetMiB();

}  // namespace quorin
