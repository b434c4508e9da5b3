#pragma once

// Handles (descriptors): closing them and waiting until they are ready.
// Nothing here throws or writes a message: a call that can fail returns an errno value
// (0 = success) and the caller decides what the failure means and how it reads.

#include <cstddef>
#include <cstdint>

namespace quorin::os {

// Closes a descriptor unless it is negative: 0, or the errno value the close reports (a write
// the system failed to finish shows up here; a writer that must know checks it). Never retried
// on EINTR: on Linux the descriptor is gone either way.
int closeFd(int fd);

// The null device, for a child's standard input or output: reads find the end at once, writes
// vanish. Close-on-exec.
int openNullDevice(bool forWriting, int& fd);

// One transfer through a descriptor. `bytes` > 0: moved; 0 with error 0: the end was reached
// (the peer closed, the file ended; reads only); otherwise `error` says why.
struct Transfer {
    size_t bytes = 0;
    int error = 0;
};

// Waits up to `timeoutMs` until `fd` can be read (or written); `ready` tells whether it can, or
// whether the peer went away (which a following transfer then reports). 0 or errno; EINTR is
// retried with the time that is left.
int waitReadable(int fd, uint32_t timeoutMs, bool& ready);
int waitWritable(int fd, uint32_t timeoutMs, bool& ready);
// Waits on two descriptors at once (a negative one is left out); each flag tells whether that
// descriptor became readable.
int waitEitherReadable(int first, int second, uint32_t timeoutMs, bool& firstReady, bool& secondReady);

}  // namespace quorin::os
