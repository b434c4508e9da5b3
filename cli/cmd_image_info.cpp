/*
 * Decodes each listed image and prints its size, decoder, channel means and first pixel. Files are
 * handled one after another, and the command returns 1 if one or more could not be described.
 */
#include <exception>

#include "cli/args.h"
#include "cli/commands.h"
#include "common/error.h"
#include "common/log.h"
#include "render/image/image_readers.h"

namespace quorin {

namespace {

constexpr uint32_t kMaxSide = 32768;

// Brings both storage kinds to one scale: an 8-bit 255 becomes 1.0 and 128 about 0.502, while
// float values pass unscaled and may exceed 1.
double sample(const LoadedImage& image, size_t index) {
    return image.isFloat ? double(image.rgba32f[index]) : image.rgba8[index] / 255.0;
}

void describe(const std::string& path, const LoadedImage& image) {
    const size_t pixels = size_t(image.width) * image.height;
    double sum[4] = {};
    // Channels are interleaved, so channel c of pixel i sits at i * 4 + c. Sums are kept in double
    // to limit rounding over many pixels.
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c) sum[c] += sample(image, i * 4 + c);
    const double n = double(pixels);
    log("%s: %ux%u, %s decoder, %s; mean RGBA %.5f %.5f %.5f %.5f; pixel (0, 0) %.5f %.5f %.5f", path.c_str(),
        image.width, image.height, image.decoder.c_str(), image.isFloat ? "float" : "8-bit", sum[0] / n, sum[1] / n,
        sum[2] / n, sum[3] / n, sample(image, 0), sample(image, 1), sample(image, 2));
}

}  // namespace

int cmdImageInfo(const Args& args) {
    if (args.positionals.empty()) throwError("usage: quorincli image-info <file> [<file> ...]");
    bool failed = false;
    for (const std::string& path : args.positionals) {
        try {
            describe(path, readImage(path, kMaxSide));
        } catch (const std::exception& e) {
            // One bad file does not stop the others; the exit code reports it.
            log("%s: not decoded: %s", path.c_str(), e.what());
            failed = true;
        }
    }
    return failed ? 1 : 0;
}

}  // namespace quorin
