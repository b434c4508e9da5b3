#pragma once

// Elapsed time on the monotonic clock, in milliseconds, as the logs and statistics report it.

#include <chrono>

namespace quorin {

// Milliseconds from start to end (negative when end comes first).
inline double msBetween(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Milliseconds from start to now.
inline double msSince(std::chrono::steady_clock::time_point start) {
    return msBetween(start, std::chrono::steady_clock::now());
}

}  // namespace quorin
