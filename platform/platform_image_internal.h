#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/image/image.h"

namespace quorin::platform_image {

[[noreturn]] void fail(const std::string& path, const char* step, const std::string& cause);

// PNG, BMP, GIF and TGA through stb_image.
LoadedImage decodeWithStb(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide);

// JPEG through libjpeg-turbo.
LoadedImage decodeJpeg(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide);

// TIFF through libtiff.
LoadedImage decodeTiff(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide);

}  // namespace quorin::platform_image
