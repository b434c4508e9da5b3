#pragma once

// How long the server waits for its client's HELO. The product waits 30 s; tests shorten the
// wait through QUORIN_TEST_HELO_TIMEOUT_MS so that the limit itself can be tested.

#include <cstdint>

namespace quorin::server {

inline constexpr uint32_t kHelloTimeoutMs = 30000;

// The limit for a value of QUORIN_TEST_HELO_TIMEOUT_MS (null: unset): its milliseconds when it is
// a decimal number from 1 to 30000; anything else keeps the product's limit, so the variable can
// only shorten the wait.
uint32_t helloTimeoutMs(const char* testValue);
// The limit for this process's environment.
uint32_t helloTimeoutMs();

}  // namespace quorin::server
