/*
 * Writes an image as a colour PFM by converting one row at a time into a reused buffer and passing
 * it to the output file, whose commit gives the final result.
 */
#include <cstring>
#include <vector>

#include "common/format.h"
#include "common/output_file.h"
#include "render/image/image_writers.h"

namespace quorin {

namespace {
void putFloatLe(uint8_t* out, float value) {
    // Shifting the bits out gives the same byte order on any host.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    out[0] = uint8_t(bits);
    out[1] = uint8_t(bits >> 8);
    out[2] = uint8_t(bits >> 16);
    out[3] = uint8_t(bits >> 24);
}
}  // namespace

bool writePfm(const std::string& path, const ImageF& image) {
    if (!isWellFormed(image)) return detail::refuseImage();
    OutputFile file(path);
    if (!file.isOpen()) return false;
    // The negative scale marks the samples as little-endian.
    const std::string header = format("PF\n%u %u\n-1.0\n", image.width, image.height);
    file.write(header.data(), header.size());
    // PFM stores the bottom row first.
    std::vector<uint8_t> row(size_t(image.width) * 12);
    // Testing before the decrement visits height - 1 down to 0 without an unsigned wrap.
    for (uint32_t y = image.height; y-- > 0;) {
        const float* src = &image.pixels[size_t(y) * image.width * 4];
        for (uint32_t x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c) putFloatLe(&row[(size_t(x) * 3 + c) * 4], src[x * 4 + c]);
        if (!file.write(row.data(), row.size())) break;
    }
    return file.commit();
}

}  // namespace quorin
