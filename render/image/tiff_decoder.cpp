/*
 * Decodes a TIFF held in memory into a LoadedImage, with libtiff reading through callbacks on one
 * MemoryFile. That object carries the read position and the last error text, so it must outlive
 * the TIFF handle. After opening, the size is checked before pixel buffers are allocated, then the
 * tags choose one of two paths. High-depth contiguous strips become four floats per pixel in
 * rgba32f; other layouts go through libtiff's RGBA conversion into rgba8.
 */
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include "common/format.h"
#include "common/image/image_input.h"
#include "render/image/decoder_internal.h"
#include "render/image/image_decoder.h"

namespace quorin::platform_image {

namespace {

// The file in memory as libtiff's client I/O.
struct MemoryFile {
    // Borrowed from the caller of decodeTiff, so the buffer must stay valid until the TIFF is
    // closed.
    const uint8_t* data;
    uint64_t size;
    uint64_t pos = 0;
    // Each error message replaces the one before; empty until libtiff reports one.
    std::string lastError;
};

// Copies at most what is left and returns that count: with size 100 and pos 90, a request for 20
// yields 10. The test on pos comes first because the unsigned subtraction below would wrap for a
// position past the end.
tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* f = static_cast<MemoryFile*>(handle);
    if (count <= 0 || f->pos >= f->size) return 0;
    const uint64_t n = std::min<uint64_t>(uint64_t(count), f->size - f->pos);
    std::memcpy(buffer, f->data + f->pos, n);
    f->pos += n;
    return tmsize_t(n);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }

// SEEK_SET leaves base at 0, so the offset is then absolute. With size 100, SEEK_END and offset 0
// give 100.
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = f->pos;
    if (whence == SEEK_END) base = f->size;
    f->pos = base + offset;  // past the end is allowed; reads there return nothing
    return f->pos;
}

// The bytes belong to the caller, so closing releases nothing.
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }
// Returning 0 declines memory mapping, which leaves readProc as the only way to the data.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// libtiff's messages go to the file being read, never to the console.
int errorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list args) {
    // user is the MemoryFile registered with the handler in decodeTiff, so cause() can later quote
    // this text.
    auto* f = static_cast<MemoryFile*>(user);
    f->lastError = formatv(fmt, args);
    if (module && *module) f->lastError = std::string(module) + ": " + f->lastError;
    return 1;
}

// Drops warnings; the non-zero result tells libtiff the message is handled, so its global handler
// is not called as well.
int warningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

std::string cause(const MemoryFile& file) { return file.lastError.empty() ? "unknown error" : file.lastError; }

// 16-bit integer and 32-bit float grey or RGB (optionally with alpha) in interleaved strips:
// read row by row to keep the precision that libtiff's RGBA interface drops.
bool isHighDepth(TIFF* tif, uint16_t bits, uint16_t samples, uint16_t format, uint16_t photometric, uint16_t planar) {
    // Scanline reads don't work on tiles, and with separate planes a row would hold one sample per
    // pixel instead of all of them.
    if (TIFFIsTiled(tif) || planar != PLANARCONFIG_CONTIG) return false;
    if (!((bits == 16 && format == SAMPLEFORMAT_UINT) || (bits == 32 && format == SAMPLEFORMAT_IEEEFP))) return false;
    if (photometric == PHOTOMETRIC_MINISBLACK) return samples == 1 || samples == 2;
    if (photometric == PHOTOMETRIC_RGB) return samples == 3 || samples == 4;
    return false;
}

// Expands each row to RGBA floats: grey is copied to all three colours, and a missing alpha
// becomes 1. Expects a layout that isHighDepth accepted, so samples is 1 to 4 and bits is 16 or
// 32.
void readHighDepth(const std::string& path, TIFF* tif, MemoryFile& file, LoadedImage& image, uint16_t bits,
                   uint16_t samples) {
    const uint32_t width = image.width;
    const uint64_t rowBytes = uint64_t(width) * samples * (bits / 8);
    // The loop below indexes row by this size, so libtiff's own figure must agree before it writes
    // there. Width 100 with 3 samples of 16 bits gives 600 bytes.
    if (uint64_t(TIFFScanlineSize64(tif)) != rowBytes) fail(path, "pixel format", "unexpected scanline size");
    std::vector<uint8_t> row(rowBytes);
    image.isFloat = true;
    image.rgba32f.resize(size_t(width) * image.height * 4);
    const bool grey = samples <= 2;
    const bool alpha = samples == 2 || samples == 4;
    for (uint32_t y = 0; y < image.height; ++y) {
        // Rows are requested in ascending order, since compressed strips decode sequentially.
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) fail(path, "copy", cause(file));
        float* out = &image.rgba32f[size_t(y) * width * 4];
        for (uint32_t x = 0; x < width; ++x) {
            float v[4] = {};
            for (uint16_t s = 0; s < samples; ++s) {
                const uint8_t* p = &row[(size_t(x) * samples + s) * (bits / 8)];
                if (bits == 16) {
                    uint16_t u;
                    // memcpy avoids alignment and aliasing trouble when reading numbers from a
                    // byte buffer.
                    std::memcpy(&u, p, 2);
                    // Maps 0 to 0.0 and 65535 to 1.0; the float samples below are copied unscaled
                    // and may lie outside that range.
                    v[s] = float(u) * (1.0f / 65535.0f);
                } else {
                    std::memcpy(&v[s], p, 4);
                }
            }
            out[x * 4 + 0] = v[0];
            out[x * 4 + 1] = grey ? v[0] : v[1];
            out[x * 4 + 2] = grey ? v[0] : v[2];
            // Alpha is the last sample: v[1] for grey with alpha, v[3] for RGBA.
            out[x * 4 + 3] = alpha ? v[samples - 1] : 1.0f;
        }
    }
}

}  // namespace

LoadedImage decodeTiff(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide) {
    // Declared before options and tif, so it is destroyed after them; closing the TIFF still uses
    // this handle.
    MemoryFile file{data, size, 0, {}};
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), errorHandler, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), warningHandler, &file);
    // No single libtiff buffer beyond the largest raster the caller accepts.
    const uint64_t largest = std::max<uint64_t>(uint64_t(maxSide) * maxSide * 16, 64ull << 20);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(largest));
    // In the mode, r opens for reading and m turns memory mapping off.
    std::unique_ptr<TIFF, TiffClose> tif(TIFFClientOpenExt(path.c_str(), "rm", &file, readProc, writeProc, seekProc,
                                                           closeProc, sizeProc, mapProc, unmapProc, options.get()));
    if (!tif) fail(path, "decoder (unknown or unsupported image format)", cause(file));

    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        fail(path, "size", "no image width or length");
    checkImageSize(path, width, height, maxSide);

    // The photometric start value matches neither case in isHighDepth, so a file without that tag
    // takes the RGBA path. The other tags fall back to libtiff's defaults.
    uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, photometric = 0xffff;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);

    LoadedImage image;
    image.width = width;
    image.height = height;
    image.decoder = kPlatformDecoderName;
    if (isHighDepth(tif.get(), bits, samples, format, photometric, planar)) {
        readHighDepth(path, tif.get(), file, image, bits, samples);
        return image;
    }

    // TIFFRGBAImageOK writes its reason here and expects room for 1024 characters.
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif.get(), message)) fail(path, "pixel format", message);
    std::vector<uint32_t> raster(size_t(width) * height);
    // Asks for the top row first, where libtiff's plain RGBA call puts the bottom row first. The
    // final 0 lets it carry on past decoding errors where it can.
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
        fail(path, "copy", cause(file));
    image.rgba8.resize(raster.size() * 4);
    for (size_t i = 0; i < raster.size(); ++i) {
        // Each raster element packs four channels into one integer; the macros unpack them into R,
        // G, B, A byte order.
        image.rgba8[i * 4 + 0] = uint8_t(TIFFGetR(raster[i]));
        image.rgba8[i * 4 + 1] = uint8_t(TIFFGetG(raster[i]));
        image.rgba8[i * 4 + 2] = uint8_t(TIFFGetB(raster[i]));
        image.rgba8[i * 4 + 3] = uint8_t(TIFFGetA(raster[i]));
    }
    return image;
}

}  // namespace quorin::platform_image
