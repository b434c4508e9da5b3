#pragma once

// The fixed waits of ServerConnection that several of its operations share.

#include <cstdint>

namespace quorin::ipc {

inline constexpr uint32_t kRequestWriteTimeoutMs = 10000;  // HELO, LOAD, RNDR, STOP
inline constexpr uint32_t kByeWriteTimeoutMs = 1000;
inline constexpr uint32_t kKillWaitMs = 5000;  // for a terminated server to be gone

}  // namespace quorin::ipc
