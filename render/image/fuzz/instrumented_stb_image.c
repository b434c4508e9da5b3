/* Fuzz builds only: Debian's stb_image compiled into the fuzzer from its header, so the
   fuzzer's coverage and sanitizers reach into the decoder (see instrumented_tinyexr.cpp). */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
