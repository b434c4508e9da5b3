#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/image/image.h"

namespace quorin::platform_image {

[[noreturn]] void fail(const std::string& path, const char* step, const std::string& cause);

// stb_image reserves memory for a PNG chunk by the length the chunk declares, before it sees
// whether the data is there: every chunk of a PNG file up to IEND must fit in the file.
// Checked before stb_image reads anything.
void checkPngChunks(const std::string& path, const uint8_t* data, size_t size);

// Refuses a PNG, BMP, GIF or TGA file whose data cannot hold the width x height pixels of its
// header (checked before stb_image sizes anything from that header).
void checkStbData(const std::string& path, const uint8_t* data, size_t size, uint32_t width, uint32_t height);

// PNG, BMP, GIF and TGA through stb_image.
LoadedImage decodeWithStb(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide);

// JPEG through libjpeg-turbo.
LoadedImage decodeJpeg(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide);

// TIFF through libtiff.
LoadedImage decodeTiff(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide);

}  // namespace quorin::platform_image
