#pragma once

// The two conversions between a rendered frame and the window: scene-referred float RGBA to
// display bytes (exposure, display transform, B, G, R, 255 as a 32-bit top-down bitmap), and
// the box filter that scales display bytes down to the size the window draws. Both are pure,
// hold no lock, and spread their rows over threads.

#include <cstdint>
#include <functional>

#include "max/vfb/colour_state.h"
#include "max/vfb/vfb_buffers.h"

namespace quorin::max::vfb {

// The display bytes of width x height RGBA floats with the multiplier (2 to the exposure): the
// colour state's converter when it has one, else the sRGB curve. The reuse buffer is taken
// over when nobody else holds it.
ByteBuffer toDisplay(const ColorState* colour, const float* image, uint32_t width, uint32_t height, float multiplier,
                     ByteBuffer reuse);

// The box-filtered destinationWidth x destinationHeight copy of a display image; the
// destination is no larger than the source in either direction.
ByteBuffer downscale(const uint8_t* display, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t destinationWidth,
                     uint32_t destinationHeight, ByteBuffer reuse);

// The sRGB curve's byte for one linear channel (non-finite and negative values give 0).
uint8_t srgbDisplayByte(float value);

// Runs rows [begin, end) of 0..rows-1 in chunks on several threads and returns when every row
// is done; a single row runs on the calling thread, no rows run nothing.
void parallelRows(uint32_t rows, const std::function<void(uint32_t begin, uint32_t end)>& body);

}  // namespace quorin::max::vfb
