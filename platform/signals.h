#pragma once

// The signal dispositions a program sets at its start, before any thread of its own runs.

namespace quorin::os {

// Makes a write beyond the file-size limit (ulimit -f) fail with EFBIG instead of killing the
// process with SIGXFSZ, so the writer's clean-up and message run. Cannot fail.
void ignoreFileSizeLimitSignal();

}  // namespace quorin::os
