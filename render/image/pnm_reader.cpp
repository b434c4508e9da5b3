/*
 * Decodes binary 8-bit PPM and PGM files to RGBA. Width, height and maxval are read in turn
 * through a shared position, then the size, the sample range and the amount of data are checked
 * before the output is allocated. Grey samples are repeated into R, G and B, and alpha is 255.
 */
#include <cctype>

#include "common/error.h"
#include "common/image/image_input.h"
#include "render/image/image_readers.h"

namespace quorin {

namespace {

// Next header integer: skips white space and "#" comments, then reads at most 9 digits.
uint32_t readPnmInt(const std::string& path, const uint8_t* data, size_t size, size_t& pos) {
    while (pos < size) {
        if (std::isspace(data[pos])) {
            ++pos;
        } else if (data[pos] == '#') {
            while (pos < size && data[pos] != '\n') ++pos;
        } else {
            break;
        }
    }
    uint32_t value = 0;
    int digits = 0;
    // Nine digits give at most 999999999, which fits 32 bits. pos stops just after the last digit
    // read, where the next call resumes.
    while (digits < 9 && pos < size && data[pos] >= '0' && data[pos] <= '9') {
        value = value * 10 + (data[pos++] - '0');
        ++digits;
    }
    if (digits == 0) throwError(path + ": bad PNM header");
    return value;
}

}  // namespace

LoadedImage decodePnm(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide) {
    if (size < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '6'))
        throwError(path + ": not a binary PPM / PGM (P6 / P5)");
    const bool rgb = data[1] == '6';
    size_t pos = 2;
    const uint32_t width = readPnmInt(path, data, size, pos);
    const uint32_t height = readPnmInt(path, data, size, pos);
    const uint32_t maxval = readPnmInt(path, data, size, pos);
    checkImageSize(path, width, height, maxSide);
    if (maxval < 1 || maxval > 255) throwError(path + ": only 8-bit PNM (maxval 1..255) is supported");
    // The one white-space byte after maxval must exist before it can be skipped.
    if (pos >= size) throwError(path + ": truncated PNM");
    // Sample bytes start right here; skipping more white space could swallow samples that happen
    // to have such values.
    ++pos;
    const uint64_t pixels = uint64_t(width) * height;
    const uint64_t channels = rgb ? 3 : 1;
    // pos is at most size here, so the subtraction cannot wrap, and sides of at most nine digits
    // keep the product within 64 bits.
    if (size - pos < pixels * channels) throwError(path + ": truncated PNM");

    LoadedImage image;
    image.width = width;
    image.height = height;
    image.decoder = "PNM";
    image.rgba8.resize(pixels * 4);
    const uint8_t* src = data + pos;
    for (uint64_t i = 0; i < pixels; ++i) {
        for (uint64_t c = 0; c < 3; ++c) {
            uint32_t v = src[i * channels + (rgb ? c : 0)];
            if (maxval != 255) {
                if (v > maxval) v = maxval;  // a sample above maxval is out of range: clamp, never wrap
                // Adding half of maxval rounds to nearest: with maxval 100, a sample of 50 becomes
                // (12750 + 50) / 100 = 128.
                v = (v * 255 + maxval / 2) / maxval;
            }
            image.rgba8[i * 4 + c] = uint8_t(v);
        }
        image.rgba8[i * 4 + 3] = 255;
    }
    return image;
}

LoadedImage readPnm(const std::string& path, uint32_t maxSide) {
    const FileBytes bytes = readFile(path);
    return decodePnm(path, bytes.data(), bytes.size(), maxSide);
}

}  // namespace quorin
