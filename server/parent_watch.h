#pragma once

#include <cstdint>

namespace quorin::server {

// Watches the process whose end ends this server. Returns false, watching nothing, when that
// process is gone already (a number that names no process counts as gone). Otherwise a
// detached thread waits for its exit (through a pidfd; where the system has none, by asking
// every 100 ms whether it still exists) and then ends this process at once with exit code 5,
// without any shutdown.
bool watchParent(uint32_t pid);

}  // namespace quorin::server
