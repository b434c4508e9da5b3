/*
 * Decodes an image held in memory with stb_image into four channels per pixel: bytes as a rule,
 * floats from 0 to 1 for 16-bit sources. The steps go from cheap to costly: the file's length, the
 * PNG chunk walk, the dimensions in the header, and only then the pixels, so a bad file is turned
 * down before large buffers are reserved. Each failure goes to fail with the path, the step and a
 * reason, and the code after such a call relies on it not returning.
 */
#include <stb_image.h>

#include <climits>
#include <cstring>
#include <memory>

#include "common/format.h"
#include "common/image/image_input.h"
#include "platform/image_decoder.h"
#include "platform/platform_image_internal.h"

namespace quorin::platform_image {

namespace {
struct StbFree {
    void operator()(void* p) const { stbi_image_free(p); }
};

// The reason can be null, and building a std::string from a null pointer is undefined, hence the
// fallback text.
std::string stbReason() {
    const char* reason = stbi_failure_reason();
    return reason ? reason : "unknown error";
}
bool isPng(const uint8_t* data, size_t size) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return size >= 8 && std::memcmp(data, signature, 8) == 0;
}

// stb_image reserves memory for a PNG chunk by the length the chunk declares, before it sees
// whether the data is there: a few hundred bytes could make it ask for gigabytes. Every chunk
// up to IEND must therefore fit in the file.
void checkPngChunks(const std::string& path, const uint8_t* data, size_t size) {
    // Starts behind the 8-byte signature. The caller has checked it with isPng, so size is at
    // least 8 and size - pos cannot wrap.
    size_t pos = 8;
    while (size - pos >= 8) {
        const uint32_t length = uint32_t(data[pos]) << 24 | uint32_t(data[pos + 1]) << 16 |
                                uint32_t(data[pos + 2]) << 8 | data[pos + 3];
        const std::string type(reinterpret_cast<const char*>(data + pos + 4), 4);
        // The 12 bytes are length, type and checksum, 4 each. In a 100-byte file the first chunk
        // has 92 bytes left, so it may declare at most 80. The sum is made in 64 bits so that it
        // cannot overflow, and passing it keeps pos within size.
        if (length > 0x7fffffffu || uint64_t(length) + 12 > size - pos)
            fail(path, "file check",
                 format("PNG chunk '%s' at offset %zu declares %u bytes, more than the file holds", type.c_str(), pos,
                        length));
        if (type == "IEND") return;
        pos += size_t(length) + 12;
    }
}

}  // namespace

LoadedImage decodeWithStb(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide) {
    if (size > size_t(INT_MAX)) fail(path, "size", "file larger than 2 GiB");
    const int length = int(size);
    if (isPng(data, size)) checkPngChunks(path, data, size);
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) fail(path, "size", stbReason());
    checkImageSize(path, uint64_t(width), uint64_t(height), maxSide);

    LoadedImage image;
    image.decoder = kPlatformDecoderName;
    int w = 0, h = 0;
    if (stbi_is_16_bit_from_memory(data, length)) {
        // The last argument asks for four channels whatever the file has; channels still receives
        // the file's own count.
        std::unique_ptr<stbi_us, StbFree> pixels(stbi_load_16_from_memory(data, length, &w, &h, &channels, 4));
        if (!pixels) fail(path, "copy", stbReason());
        if (w != width || h != height) fail(path, "copy", "decoded size does not match the header");
        // The cast comes first so that the product is made in size_t, not in int.
        const size_t count = size_t(w) * h * 4;
        image.isFloat = true;
        image.rgba32f.resize(count);
        for (size_t i = 0; i < count; ++i) image.rgba32f[i] = float(pixels.get()[i]) * (1.0f / 65535.0f);
    } else {
        std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_memory(data, length, &w, &h, &channels, 4));
        if (!pixels) fail(path, "copy", stbReason());
        if (w != width || h != height) fail(path, "copy", "decoded size does not match the header");
        image.rgba8.assign(pixels.get(), pixels.get() + size_t(w) * h * 4);
    }
    image.width = uint32_t(w);
    image.height = uint32_t(h);
    return image;
}

}  // namespace quorin::platform_image
