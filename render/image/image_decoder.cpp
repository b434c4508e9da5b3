#include "render/image/image_decoder.h"

#include <cctype>
#include <cstring>

#include "common/error.h"
#include "common/format.h"
#include "render/image/decoder_internal.h"

namespace quorin {

namespace platform_image {

void fail(const std::string& path, const char* step, const std::string& cause) {
    throwError(format("%s: %s %s failed (%s)", path.c_str(), kPlatformDecoderName, step, cause.c_str()));
}

}  // namespace platform_image

namespace {

enum class Kind { Stb, Jpeg, Tiff, Unknown };

bool startsWith(const uint8_t* data, size_t size, const char* magic, size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

bool hasTgaExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 4 != path.size()) return false;
    std::string extension = path.substr(dot);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".tga";
}

// TGA has no signature, and stb_image finds the format by itself, trying TGA last. Only a
// plausible TGA header (colour-map type 0 or 1, a known image type) goes to stb, and no such
// header can start a file that another stb decoder would claim (JPEG, PSD, PIC, PNM, Radiance;
// its 16-bit PNM path overruns its own buffer).
bool isTgaHeader(const uint8_t* data, size_t size) {
    if (size < 18 || data[1] > 1) return false;
    const uint8_t type = data[2];
    return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

Kind sniff(const std::string& path, const uint8_t* data, size_t size) {
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n", 8) || startsWith(data, size, "BM", 2) ||
        startsWith(data, size, "GIF87a", 6) || startsWith(data, size, "GIF89a", 6))
        return Kind::Stb;
    if (startsWith(data, size, "\xff\xd8\xff", 3)) return Kind::Jpeg;
    if (startsWith(data, size, "II*\0", 4) || startsWith(data, size, "MM\0*", 4) ||
        startsWith(data, size, "II+\0", 4) || startsWith(data, size, "MM\0+", 4))
        return Kind::Tiff;
    if (hasTgaExtension(path) && isTgaHeader(data, size)) return Kind::Stb;
    return Kind::Unknown;
}

}  // namespace

LoadedImage decodePlatformImage(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide) {
    switch (sniff(path, data, size)) {
    case Kind::Stb: return platform_image::decodeWithStb(path, data, size, maxSide);
    case Kind::Jpeg: return platform_image::decodeJpeg(path, data, size, maxSide);
    case Kind::Tiff: return platform_image::decodeTiff(path, data, size, maxSide);
    case Kind::Unknown: break;
    }
    platform_image::fail(path, "decoder (unknown or unsupported image format)",
                         "no PNG, JPEG, BMP, GIF or TIFF signature, and not a .tga file");
}

}  // namespace quorin
