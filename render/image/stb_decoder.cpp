/*
 * Turns an image file held in memory into RGBA pixels with stb_image, as floats for 16-bit sources
 * and as bytes for the rest. The file is measured first: PNG chunk lengths, then the sides from
 * the header, then the data behind them. Only after these checks does stb_image allocate and
 * decode the raster. Failures that stb_image reports leave through fail, with the path and the
 * step.
 */
#include <stb_image.h>

#include <climits>
#include <cstring>
#include <memory>

#include "common/format.h"
#include "common/image/image_input.h"
#include "render/image/decoder_internal.h"
#include "render/image/image_decoder.h"

namespace quorin::platform_image {

namespace {
struct StbFree {
    void operator()(void* p) const { stbi_image_free(p); }
};

std::string stbReason() {
    const char* reason = stbi_failure_reason();
    return reason ? reason : "unknown error";
}
}  // namespace

LoadedImage decodeWithStb(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide) {
    // stb_image takes the length as an int, so a larger size would not survive the cast below.
    if (size > size_t(INT_MAX)) fail(path, "size", "file larger than 2 GiB");
    const int length = int(size);
    checkPngChunks(path, data, size);
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) fail(path, "size", stbReason());
    // stb_image reports a top-down BMP's height as stored, negative; it decodes it upright.
    if (height < 0 && height != INT_MIN) height = -height;
    // INT_MIN cannot be negated and stays negative above; the cast to uint64_t makes it far larger
    // than maxSide can be.
    checkImageSize(path, uint64_t(width), uint64_t(height), maxSide);
    checkStbData(path, data, size, uint32_t(width), uint32_t(height));

    LoadedImage image;
    image.decoder = kPlatformDecoderName;
    int w = 0, h = 0;
    if (stbi_is_16_bit_from_memory(data, length)) {
        std::unique_ptr<stbi_us, StbFree> pixels(stbi_load_16_from_memory(data, length, &w, &h, &channels, 4));
        if (!pixels) fail(path, "copy", stbReason());
        if (w != width || h != height) fail(path, "copy", "decoded size does not match the header");
        const size_t count = size_t(w) * h * 4;
        image.isFloat = true;
        image.rgba32f.resize(count);
        // Dividing by 65535, not 65536, makes full scale exactly 1.0.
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
