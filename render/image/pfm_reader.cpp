#include <cstring>
#include <memory>
#include <vector>

#include "common/error.h"
#include "common/image/image_input.h"
#include "common/input_file.h"
#include "render/image/image_readers.h"

namespace quorin {

namespace {
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

uint32_t byteSwap(uint32_t v) { return __builtin_bswap32(v); }
}  // namespace

ImageF decodePfm(const std::string& path, FILE* stream, uint32_t maxSide) {
    char token[3] = {};
    unsigned width = 0, height = 0;
    double scale = 0;
    if (std::fscanf(stream, "%2s %u %u %lf", token, &width, &height, &scale) != 4 ||
        (std::strcmp(token, "PF") != 0 && std::strcmp(token, "Pf") != 0) || width == 0 || height == 0)
        throwError(path + ": not a PFM file");
    std::fgetc(stream);  // the single white-space byte that ends the header

    constexpr const char* kTruncated = ": truncated PFM (or size outside 1..65536)";
    if (width > kPfmMaxSide || height > kPfmMaxSide) throwError(path + kTruncated);
    // The header alone decides on the caller's cap: nothing is read for a refused size.
    if (maxSide < kPfmMaxSide) checkImageSize(path, width, height, maxSide);

    const uint64_t channels = token[1] == 'F' ? 3 : 1;
    const uint64_t bytes = channels * width * height * 4;
    const off_t start = ftello(stream);
    off_t end = -1;
    if (start >= 0 && fseeko(stream, 0, SEEK_END) == 0) end = ftello(stream);
    if (end < start || uint64_t(end - start) < bytes || fseeko(stream, start, SEEK_SET) != 0)
        throwError(path + kTruncated);

    std::vector<uint32_t> samples(channels * width * height);
    if (std::fread(samples.data(), 4, samples.size(), stream) != samples.size()) throwError(path + ": truncated PFM");
    if (scale > 0)  // big-endian samples; the scale's magnitude is not applied
        for (uint32_t& s : samples) s = byteSwap(s);

    ImageF image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* src = &samples[size_t(height - 1 - y) * width * channels];  // bottom row first
        float* dst = &image.pixels[size_t(y) * width * 4];
        for (uint32_t x = 0; x < width; ++x) {
            for (uint64_t c = 0; c < 3; ++c)
                std::memcpy(&dst[x * 4 + c], &src[x * channels + (channels == 3 ? c : 0)], 4);
            dst[x * 4 + 3] = 1.0f;
        }
    }
    return image;
}

ImageF readPfm(const std::string& path, uint32_t maxSide) {
    // Opened like every input file (never blocking, regular files only); the decoder then
    // reads only the pixels the header announces, so no size limit applies.
    std::unique_ptr<FILE, FileCloser> file(
        InputFile(path, {"cannot open ", "cannot read "}, UINT64_MAX).releaseToStdio());
    return decodePfm(path, file.get(), maxSide);
}

}  // namespace quorin
