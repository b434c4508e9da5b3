#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/image/image.h"

namespace quorin {

// The platform image decoder: every image format without a reader of its own. It recognises
// the file by its signature (PNG, JPEG, BMP, GIF, TIFF; TGA, which has none, by the extension
// ".tga" and a plausible header) and decodes it with stb_image (PNG, BMP, GIF, TGA),
// libjpeg-turbo (JPEG) or libtiff (TIFF). Sources with more than 8 bits a channel come back as
// floats (16-bit samples scaled to 0..1), the rest as 8-bit RGBA.
inline constexpr const char kPlatformDecoderName[] = "PLATFORM";

// `path` names the source in messages and gives the extension for TGA. Sizes outside
// 1..maxSide are refused before the pixels are decoded. Failures throw Error
// "<path>: PLATFORM <step> failed (<cause>)".
LoadedImage decodePlatformImage(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide);

}  // namespace quorin
