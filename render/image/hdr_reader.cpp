/*
 * Decodes a Radiance RGBE picture from memory into an RGBA float image with alpha 1. decodeHdr
 * reads header lines up to an empty one, then the resolution line, and checks that the remaining
 * data could hold the picture before it allocates pixels. Each row is then run-length decoded or
 * copied flat into one reused RGBE buffer and scaled to floats. HdrInput holds the read position
 * these steps share, so they must run in file order.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/error.h"
#include "common/image/image_input.h"
#include "render/image/image_readers.h"

namespace quorin {

namespace {

constexpr size_t kMaxHeaderLine = 4096;

class HdrInput {
public:
    HdrInput(const std::string& path, const uint8_t* data, size_t size) : path_(path), data_(data), size_(size) {}

    // Bytes up to the next line feed (consumed, not kept). A line stops after 4096 bytes and
    // the byte after them is consumed as its end.
    std::string readHeaderLine() {
        std::string line;
        for (;;) {
            if (pos_ >= size_) throwError(path_ + ": truncated Radiance header");
            const uint8_t c = data_[pos_++];
            if (c == '\n' || line.size() == kMaxHeaderLine) return line;
            line.push_back(char(c));
        }
    }

    // pos_ must not pass size_, or this difference wraps around. skip() does not check its
    // argument, so callers test remaining() first, while next() checks for itself.
    size_t remaining() const { return size_ - pos_; }
    const uint8_t* here() const { return data_ + pos_; }
    void skip(size_t n) { pos_ += n; }
    uint8_t next() {
        if (pos_ >= size_) truncatedPixels();
        return data_[pos_++];
    }
    [[noreturn]] void truncatedPixels() const { throwError(path_ + ": truncated Radiance pixel data"); }

private:
    // Borrowed, like the bytes: the path and the data must outlive this object.
    const std::string& path_;
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Only these widths can be stored run-length encoded.
bool isRleWidth(uint64_t width) { return width >= 8 && width <= 32767; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Next blank-delimited word of the line from `pos`.
std::string readToken(const std::string& line, size_t& pos) {
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    const size_t start = pos;
    while (pos < line.size() && !isBlank(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

// Refuses the empty string too, so std::stoull gets at least one digit.
bool isDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// One run-length encoded scanline: four planes R, G, B, E of `width` bytes.
void readRleScanline(const std::string& path, HdrInput& in, uint32_t width, std::vector<uint8_t>& rgbe) {
    // The caller has already checked the 4-byte line start, so it is only stepped over.
    in.skip(4);
    for (int plane = 0; plane < 4; ++plane) {
        uint32_t x = 0;
        while (x < width) {
            uint32_t count = in.next();
            if (count == 0) throwError(path + ": bad RLE run");
            // Above 128 the byte is a run, 131 meaning three copies of the next byte; 1 to 128
            // announces that many literal bytes. Neither may cross the end of the plane, which
            // keeps the writes inside rgbe.
            if (count > 128) {
                count -= 128;
                if (count > width - x) throwError(path + ": bad RLE run");
                const uint8_t value = in.next();
                for (uint32_t i = 0; i < count; ++i) rgbe[(x++) * 4 + plane] = value;
            } else {
                if (count > width - x) throwError(path + ": bad RLE run");
                for (uint32_t i = 0; i < count; ++i) rgbe[(x++) * 4 + plane] = in.next();
            }
        }
    }
}

}  // namespace

LoadedImage decodeHdr(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide) {
    HdrInput in(path, data, size);
    const std::string first = in.readHeaderLine();
    if (first.rfind("#?RADIANCE", 0) != 0 && first.rfind("#?RGBE", 0) != 0)
        throwError(path + ": not a Radiance RGBE file");
    for (;;) {
        const std::string line = in.readHeaderLine();
        if (line.empty()) break;
        if (line.rfind("FORMAT=", 0) == 0 && line != "FORMAT=32-bit_rle_rgbe")
            throwError(path + ": unsupported Radiance format '" + line + "' (only 32-bit_rle_rgbe)");
    }

    const std::string resolution = in.readHeaderLine();
    size_t pos = 0;
    std::string tokens[4];
    for (auto& token : tokens) token = readToken(resolution, pos);
    // At most nine digits each, so the conversions below cannot overflow.
    if (tokens[0].size() != 2 || tokens[2].size() != 2 || tokens[1].size() > 9 || tokens[3].size() > 9 ||
        !isDigits(tokens[1]) || !isDigits(tokens[3]))
        throwError(path + ": bad Radiance resolution line");
    if (tokens[0] != "-Y" || tokens[2] != "+X")
        throwError(path + ": unsupported Radiance orientation '" + resolution + "' (only -Y H +X W)");
    const uint64_t height = std::stoull(tokens[1]);
    const uint64_t width = std::stoull(tokens[3]);
    checkImageSize(path, width, height, maxSide);
    // The data must be able to hold every scanline before the pixels are sized: a flat line
    // takes 4 bytes a pixel, a run-length encoded one its 4-byte start and, in each of its four
    // planes, at least one 2-byte run for every 127 pixels.
    const uint64_t flatLine = 4 * width;
    // Width 1024 needs 9 runs a plane, so at least 4 + 4 * 2 * 9 = 76 bytes, against 4096 flat.
    const uint64_t smallestLine = isRleWidth(width) ? std::min(flatLine, 4 + 4 * 2 * ((width + 126) / 127)) : flatLine;
    if (in.remaining() / smallestLine < height) in.truncatedPixels();

    LoadedImage image;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.isFloat = true;
    image.decoder = "RGBE";
    image.rgba32f.resize(width * height * 4);
    // Both row paths below fill all of it, so no bytes of the previous row survive.
    std::vector<uint8_t> rgbe(width * 4);
    for (uint64_t y = 0; y < height; ++y) {
        if (in.remaining() < 4) in.truncatedPixels();
        const uint8_t* p = in.here();
        // An encoded row starts with 2, 2 and the width as a big-endian pair, so 1024 is 2, 2, 4,
        // 0. A row with another start is taken as flat pixels.
        if (isRleWidth(width) && p[0] == 2 && p[1] == 2 && p[2] < 128 && p[2] * 256u + p[3] == width) {
            readRleScanline(path, in, uint32_t(width), rgbe);
        } else {
            if (in.remaining() < width * 4) in.truncatedPixels();
            if (p[0] == 1 && p[1] == 1 && p[2] == 1) throwError(path + ": old-style Radiance RLE is not supported");
            std::memcpy(rgbe.data(), p, width * 4);
            in.skip(width * 4);
        }
        float* out = &image.rgba32f[y * width * 4];
        for (uint64_t x = 0; x < width; ++x) {
            const uint8_t* px = &rgbe[x * 4];
            // The shared exponent has a bias of 128, and 8 more divide the colour byte by 256:
            // exponent 129 gives 2^-7, so a byte of 128 becomes 1.0. Exponent 0 means black.
            const float f = px[3] == 0 ? 0.0f : float(std::ldexp(1.0, int(px[3]) - 136));
            out[x * 4 + 0] = float(px[0]) * f;
            out[x * 4 + 1] = float(px[1]) * f;
            out[x * 4 + 2] = float(px[2]) * f;
            out[x * 4 + 3] = 1.0f;
        }
    }
    return image;
}

LoadedImage readHdr(const std::string& path, uint32_t maxSide) {
    const FileBytes bytes = readFile(path);
    return decodeHdr(path, bytes.data(), bytes.size(), maxSide);
}

}  // namespace quorin
