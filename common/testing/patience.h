#pragma once

#include <chrono>
#include <cstdint>

namespace quorin::testing {

// How long a test waits for something that must happen. The software RTX stand-in compiles a
// pipeline it has not seen for tens of seconds from an empty shader cache, longer on a busy
// machine, and shows no progress meanwhile; these caps only turn a hang into a failure, and no
// test reads them as a speed.

// One answer, frame or state the test waits for.
inline constexpr uint32_t kPatienceMs = 300000;
inline constexpr std::chrono::milliseconds kPatience{kPatienceMs};

// A client's stall limits in tests that are not about them: a load or pass that may wait for a
// cold pipeline compile.
inline constexpr uint32_t kCompileStallMs = 600000;

}  // namespace quorin::testing
