// Fuzz builds only: Debian's tinyexr compiled into the fuzzer from its header, so the fuzzer's
// coverage and sanitizers reach into the decoder. Its definitions take the place of the shared
// library's in the fuzzer program.
#define TINYEXR_IMPLEMENTATION
#include <tinyexr.h>
