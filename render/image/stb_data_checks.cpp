// Whether a file for stb_image can hold the pixels its header announces. stb_image sizes its
// buffers from the header and then reads what is there: past the end of an uncompressed TGA it
// leaves the rows uninitialised, and a header of a few bytes makes it allocate and fill a
// raster of gigabytes. So the data is measured against the header first: exactly for the
// uncompressed layouts and TGA's run-length packets, and against the largest expansion the
// compression can reach for PNG (deflate) and GIF (LZW).

#include <cstring>

#include "common/format.h"
#include "render/image/decoder_internal.h"

namespace quorin::platform_image {

namespace {

using ull = unsigned long long;

uint32_t u16le(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t u32le(const uint8_t* p) { return u16le(p) | u16le(p + 2) << 16; }
uint32_t u32be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool startsWith(const uint8_t* data, size_t size, const char* magic, size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

// Deflate turns one byte into at most 1032 (a 258-byte match coded in 2 bits).
constexpr uint64_t kDeflateMaxRatio = 1032;
// Each LZW code of GIF is at least 3 bits and yields at most 4096 pixels.
constexpr uint64_t kGifPixelsPerByte = 4096 * 8 / 3 + 1;

struct PngFacts {
    uint64_t idatBytes = 0;
    uint64_t bitsPerPixel = 0;
};

PngFacts walkPngChunks(const std::string& path, const uint8_t* data, size_t size) {
    PngFacts facts;
    size_t pos = 8;
    while (size - pos >= 8) {
        const uint32_t length = u32be(data + pos);
        const std::string type(reinterpret_cast<const char*>(data + pos + 4), 4);
        if (length > 0x7fffffffu || uint64_t(length) + 12 > size - pos)
            fail(path, "file check",
                 format("PNG chunk '%s' at offset %zu declares %u bytes, more than the file holds", type.c_str(), pos,
                        length));
        if (type == "IHDR" && length >= 13) {
            static const uint8_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
            const uint8_t depth = data[pos + 8 + 8], colourType = data[pos + 8 + 9];
            facts.bitsPerPixel = uint64_t(depth) * (colourType < 7 ? kChannels[colourType] : 0);
        }
        if (type == "IDAT") facts.idatBytes += length;
        if (type == "IEND") break;
        pos += size_t(length) + 12;
    }
    return facts;
}

// The image data must be able to inflate to the raster.
void checkPng(const std::string& path, const uint8_t* data, size_t size, uint64_t pixels) {
    const PngFacts facts = walkPngChunks(path, data, size);
    const uint64_t rasterBytes = (pixels * facts.bitsPerPixel + 7) / 8;
    if (rasterBytes > facts.idatBytes * kDeflateMaxRatio + 4096)
        fail(path, "file check",
             format("PNG image data of %llu bytes cannot inflate to the %llu bytes of its pixels", ull(facts.idatBytes),
                    ull(rasterBytes)));
}

void checkBmp(const std::string& path, const uint8_t* data, size_t size, uint64_t width, uint64_t height) {
    if (size < 30) return;  // stb_image refuses it on its own
    const uint32_t offset = u32le(data + 10);
    const uint32_t headerBytes = u32le(data + 14);
    uint32_t bits = 0, compression = 0;
    if (headerBytes == 12) {
        bits = u16le(data + 24);
    } else if (size >= 34) {
        bits = u16le(data + 28);
        compression = u32le(data + 30);
    }
    if (compression != 0 && compression != 3) return;  // run-length or other: stb_image refuses them
    // Rows are padded to 4 bytes; the last row's padding may be missing.
    const uint64_t rowBytes = (width * bits + 31) / 32 * 4;
    const uint64_t needed = uint64_t(offset) + rowBytes * (height - 1) + (width * bits + 7) / 8;
    if (needed > size)
        fail(path, "file check", format("BMP pixel data ends at byte %llu, the file has %zu bytes", ull(needed), size));
}

void checkTga(const std::string& path, const uint8_t* data, size_t size, uint64_t pixels) {
    const uint8_t type = data[2];
    const uint64_t paletteBytes = data[1] == 1 ? uint64_t(u16le(data + 5)) * ((data[7] + 7u) / 8) : 0;
    const uint64_t pixelBytes = (data[16] + 7u) / 8;
    uint64_t pos = 18 + uint64_t(data[0]) + paletteBytes;
    if (type < 8) {
        if (pos + pixels * pixelBytes > size)
            fail(path, "file check",
                 format("TGA pixel data needs %llu bytes after byte %llu, the file has %zu bytes",
                        ull(pixels * pixelBytes), ull(pos), size));
        return;
    }
    // Run-length packets: a header byte, then one pixel repeated or up to 128 literal pixels.
    uint64_t done = 0;
    while (done < pixels) {
        if (pos >= size) break;
        const uint8_t packet = data[pos++];
        const uint64_t count = (packet & 0x7f) + 1u;
        const uint64_t bytes = packet & 0x80 ? pixelBytes : count * pixelBytes;
        if (bytes > size - pos) break;
        pos += bytes;
        done += count;
    }
    if (done < pixels)
        fail(path, "file check", format("TGA run-length data ends after %llu of %llu pixels", ull(done), ull(pixels)));
}

void checkGif(const std::string& path, size_t size, uint64_t pixels) {
    if (pixels > size * kGifPixelsPerByte)
        fail(path, "file check",
             format("a GIF of %zu bytes cannot hold the %llu pixels its header announces", size, ull(pixels)));
}

}  // namespace

void checkPngChunks(const std::string& path, const uint8_t* data, size_t size) {
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) walkPngChunks(path, data, size);
}

void checkStbData(const std::string& path, const uint8_t* data, size_t size, uint32_t width, uint32_t height) {
    const uint64_t pixels = uint64_t(width) * height;
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) checkPng(path, data, size, pixels);
    else if (startsWith(data, size, "BM", 2)) checkBmp(path, data, size, width, height);
    else if (startsWith(data, size, "GIF8", 4)) checkGif(path, size, pixels);
    else if (size >= 18)  // the only other format the decoder hands to stb_image
        checkTga(path, data, size, pixels);
}

}  // namespace quorin::platform_image
