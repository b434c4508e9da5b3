#include <tinyexr.h>

#include <cstring>
#include <vector>

#include "common/error.h"
#include "common/format.h"
#include "common/image/image_input.h"
#include "render/image/image_readers.h"

namespace quorin {

namespace {

constexpr size_t kDecoderOverread = 16384;

// tinyexr's message text with a fallback; the message is released through tinyexr.
std::string takeMessage(const char* message, const char* fallback) {
    if (!message) return fallback;
    std::string text = message;
    FreeEXRErrorMessage(message);
    return text;
}

// tinyexr's records own memory that only its own calls release; these free them on every path
// (its one-call loader leaks both when a file fails to decode).
struct HeaderGuard {
    EXRHeader header;
    HeaderGuard() { InitEXRHeader(&header); }
    ~HeaderGuard() { FreeEXRHeader(&header); }
};

struct ImageGuard {
    EXRImage image;
    ImageGuard() { InitEXRImage(&image); }
    ~ImageGuard() { FreeEXRImage(&image); }
};

float sampleAt(const unsigned char* plane, int pixelType, size_t index) {
    if (pixelType == TINYEXR_PIXELTYPE_UINT) {
        uint32_t u;
        std::memcpy(&u, plane + index * 4, 4);
        return float(u);
    }
    float f;
    std::memcpy(&f, plane + index * 4, 4);
    return f;
}

// Where R, G, B and A come from: the channels of those names, or one channel for all four.
struct ChannelPick {
    int index[4] = {-1, -1, -1, -1};
};

ChannelPick pickChannels(const std::string& path, const EXRHeader& header) {
    ChannelPick pick;
    if (header.num_channels == 1) {
        for (int& i : pick.index) i = 0;
        return pick;
    }
    for (int c = 0; c < header.num_channels; ++c)
        for (int k = 0; k < 4; ++k)
            if (std::strcmp(header.channels[c].name, &"R\0G\0B\0A"[k * 2]) == 0) pick.index[k] = c;
    for (int k = 0; k < 3; ++k)
        if (pick.index[k] < 0) throwError(format("%s: OpenEXR: %c channel not found", path.c_str(), "RGB"[k]));
    return pick;
}

// Copies one block of planes (a whole scanline image or one tile) into the RGBA raster.
void copyPixels(const EXRHeader& header, const ChannelPick& pick, unsigned char** planes, size_t stride, int64_t x0,
                int64_t y0, int64_t blockWidth, int64_t blockHeight, LoadedImage& out) {
    for (int64_t j = 0; j < blockHeight; ++j) {
        const int64_t y = y0 + j;
        if (y < 0 || y >= int64_t(out.height)) continue;
        for (int64_t i = 0; i < blockWidth; ++i) {
            const int64_t x = x0 + i;
            if (x < 0 || x >= int64_t(out.width)) continue;
            float* dst = &out.rgba32f[(size_t(y) * out.width + size_t(x)) * 4];
            const size_t src = size_t(j) * stride + size_t(i);
            for (int k = 0; k < 4; ++k) {
                const int c = pick.index[k];
                dst[k] = c < 0 ? 1.0f : sampleAt(planes[c], header.requested_pixel_types[c], src);
            }
        }
    }
}

// tinyexr leaks the pixel buffers it allocated when a scanline block turns out to lie outside
// the file, so a cut-off file is refused here first: every block that the offset table lists
// must hold its 8-byte head and its data inside the file. A table with unwritten (zero)
// entries is left to tinyexr, which rebuilds it from the blocks.
void checkScanlineBlocks(const std::string& path, const EXRHeader& header, int64_t height, const uint8_t* data,
                         size_t size) {
    int64_t linesPerBlock = 1;
    if (header.compression_type == TINYEXR_COMPRESSIONTYPE_ZIP ||
        header.compression_type == TINYEXR_COMPRESSIONTYPE_ZFP)
        linesPerBlock = 16;
    if (header.compression_type == TINYEXR_COMPRESSIONTYPE_PIZ) linesPerBlock = 32;
    const uint64_t blocks =
        header.chunk_count > 0 ? uint64_t(header.chunk_count) : uint64_t((height + linesPerBlock - 1) / linesPerBlock);
    const uint64_t table = 8 + uint64_t(header.header_len);
    if (table > size || (size - table) / 8 < blocks)
        throwError(format("%s: OpenEXR: offset table of %llu blocks runs past the end of the file (%zu bytes)",
                          path.c_str(), static_cast<unsigned long long>(blocks), size));
    auto u64At = [&](uint64_t at) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | data[at + i];
        return v;
    };
    for (uint64_t b = 0; b < blocks; ++b)
        if (u64At(table + b * 8) == 0) return;
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint64_t offset = u64At(table + b * 8);
        bool inside = offset <= size && size - offset >= 8;
        if (inside) {
            const uint32_t dataSize = uint32_t(data[offset + 4]) | uint32_t(data[offset + 5]) << 8 |
                                      uint32_t(data[offset + 6]) << 16 | uint32_t(data[offset + 7]) << 24;
            inside = dataSize <= 0x7fffffffu && size - offset - 8 >= dataSize;
        }
        if (!inside)
            throwError(format("%s: OpenEXR: scanline block %llu at offset %llu lies outside the file (%zu bytes)",
                              path.c_str(), static_cast<unsigned long long>(b), static_cast<unsigned long long>(offset),
                              size));
    }
}

}  // namespace

LoadedImage decodeExr(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide) {
    EXRVersion version{};
    if (ParseEXRVersionFromMemory(&version, data, size) != TINYEXR_SUCCESS) throwError(path + ": not an OpenEXR file");
    if (version.multipart || version.non_image)
        throwError(path + ": multi-part / deep OpenEXR is not supported (single-part scanline or tiled only)");

    HeaderGuard guard;
    EXRHeader& header = guard.header;
    const char* message = nullptr;
    if (ParseEXRHeaderFromMemory(&header, &version, data, size, &message) != TINYEXR_SUCCESS)
        throwError(path + ": OpenEXR header: " + takeMessage(message, "bad header"));
    const EXRBox2i& window = header.data_window;
    if (window.max_x < window.min_x || window.max_y < window.min_y) throwError(path + ": bad OpenEXR dataWindow");
    const int64_t width = int64_t(window.max_x) - window.min_x + 1;
    const int64_t height = int64_t(window.max_y) - window.min_y + 1;
    checkImageSize(path, uint64_t(width), uint64_t(height), maxSide);
    if (header.num_channels < 1) throwError(path + ": OpenEXR: no channels");
    const ChannelPick pick = pickChannels(path, header);
    if (header.tiled && (header.tile_size_x < 1 || header.tile_size_y < 1 || uint32_t(header.tile_size_x) > maxSide ||
                         uint32_t(header.tile_size_y) > maxSide))
        throwError(format("%s: OpenEXR: tile size %dx%d outside 1..%u", path.c_str(), header.tile_size_x,
                          header.tile_size_y, maxSide));

    if (!header.tiled) checkScanlineBlocks(path, header, height, data, size);

    for (int c = 0; c < header.num_channels; ++c)
        if (header.pixel_types[c] == TINYEXR_PIXELTYPE_HALF) header.requested_pixel_types[c] = TINYEXR_PIXELTYPE_FLOAT;
    // tinyexr's PIZ decoder reads its bitmap range without checking it against the block, up
    // to 8 KiB past the block's end. The file goes to the decoder with zero padding behind it,
    // so such a read stays in memory of ours, sees zeros and fails the block.
    std::vector<uint8_t> padded(size + kDecoderOverread);
    std::memcpy(padded.data(), data, size);
    ImageGuard decoded;
    if (LoadEXRImageFromMemory(&decoded.image, &header, padded.data(), size, &message) != TINYEXR_SUCCESS) {
        // A failed decode has released the image itself but left its pointers behind.
        InitEXRImage(&decoded.image);
        throwError(path + ": OpenEXR: " + takeMessage(message, "decode error"));
    }
    const EXRImage& image = decoded.image;
    if (image.width != width || image.height != height || (!image.images && !image.tiles))
        throwError(path + ": OpenEXR: decoded size does not match the header");

    LoadedImage out;
    out.width = uint32_t(width);
    out.height = uint32_t(height);
    out.isFloat = true;
    out.decoder = "EXR";
    out.rgba32f.assign(size_t(width) * height * 4, 0.0f);
    if (header.tiled) {
        for (int t = 0; t < image.num_tiles; ++t) {
            const EXRTile& tile = image.tiles[t];
            if (!tile.images || tile.width > header.tile_size_x || tile.height > header.tile_size_y) continue;
            copyPixels(header, pick, tile.images, size_t(header.tile_size_x),
                       int64_t(tile.offset_x) * header.tile_size_x, int64_t(tile.offset_y) * header.tile_size_y,
                       tile.width, tile.height, out);
        }
    } else {
        copyPixels(header, pick, image.images, size_t(width), 0, 0, width, height, out);
    }
    if (header.num_channels == 1)  // a grey file has no alpha
        for (size_t i = 3; i < out.rgba32f.size(); i += 4) out.rgba32f[i] = 1.0f;
    return out;
}

LoadedImage readExr(const std::string& path, uint32_t maxSide) {
    const FileBytes bytes = readFile(path);
    return decodeExr(path, bytes.data(), bytes.size(), maxSide);
}

}  // namespace quorin
