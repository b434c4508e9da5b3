#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/image/image.h"
#include "render/image/chromaticities.h"

namespace quorin {

class OutputFile;

// Writers return false (never throw for I/O) when the file cannot be created, written or
// closed; nothing then appears under the path (see OutputFile), and errno holds the reason
// (EINVAL for an image without valid pixels).

// Colour PFM, little-endian samples, bottom row first; alpha is dropped.
bool writePfm(const std::string& path, const ImageF& image);

// 8-bit sRGB RGB preview of exposure x linear values; stored (uncompressed) deflate blocks.
bool writePng(const std::string& path, const ImageF& image, float exposure);

// An already filtered 8-bit RGB raster (height rows of a filter byte and 3 x width samples).
bool writePngFile(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& raw);

// One PNG chunk: length, type, data, CRC-32 over type and data.
bool writePngChunk(OutputFile& file, const char type[4], const uint8_t* data, size_t size);

void appendU32BigEndian(std::vector<uint8_t>& out, uint32_t value);
void appendU32(std::vector<uint8_t>& out, uint32_t value);

// Uncompressed single-part scanline OpenEXR with FLOAT B, G, R channels; the chromaticities
// and the "quorin:colorSpace" attribute are written when given.
bool writeExr(const std::string& path, const ImageF& image, const Chromaticities* chromaticities,
              const std::string& colourSpaceName);

// Linear value to an 8-bit sRGB code, 0 for NaN and values <= 0, 255 from 1 up.
int linearToSrgb8(float value);

namespace detail {
// The writers' answer to an image without valid pixels.
inline bool refuseImage() {
    errno = EINVAL;
    return false;
}

// writePngFile with the zlib stream cut into IDAT chunks of at most maxIdatBytes (PNG caps a
// chunk at 2^31 - 1 bytes).
bool writePngFile(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& raw,
                  size_t maxIdatBytes);
}  // namespace detail

}  // namespace quorin
