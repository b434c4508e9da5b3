#pragma once

// What became of one fuzz input, for the corpus replay: a fuzz target calls
// noteFuzzInputRejected() when every parser it drives refused the input. The replay fails when
// a seed is rejected unless the seed's file name starts with "reject_" (a seed that is kept to
// exercise an error path), and when such a seed is accepted.

namespace quorin::testing {

inline bool gFuzzInputRejected = false;

inline void noteFuzzInputRejected() { gFuzzInputRejected = true; }

}  // namespace quorin::testing
