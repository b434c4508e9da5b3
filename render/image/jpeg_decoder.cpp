// jpeglib.h needs size_t and FILE declared first.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "common/format.h"
#include "common/image/image_input.h"
#include "render/image/decoder_internal.h"
#include "render/image/image_decoder.h"

// JPEG goes to libjpeg-turbo rather than stb_image: Debian's stb_image (2.27) reads outside its
// Huffman tables on crafted files (fixed upstream in 2.28).
namespace quorin::platform_image {

namespace {

// Progressive files may hold any number of scans; far more than any encoder writes is refused.
constexpr int kMaxScans = 1000;

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->text);
    std::longjmp(error->jump, 1);
}

// Warnings stay silent, except two that mean the data is not all there: libjpeg would fill
// the missing part with grey (a file cut short) or leave whole components undecoded (scans in
// an order the standard forbids), and a file with no scan data at all would still "decode".
void onMessage(j_common_ptr cinfo, int level) {
    const int code = cinfo->err->msg_code;
    if (level >= 0 || (code != JWRN_JPEG_EOF && code != JWRN_BOGUS_PROGRESSION)) return;
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->text);
    std::longjmp(error->jump, 1);
}

void onProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        auto* error = reinterpret_cast<JpegError*>(cinfo->err);
        std::snprintf(error->text, sizeof error->text, "more than %d scans", kMaxScans);
        std::longjmp(error->jump, 1);
    }
}

struct JpegInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    bool cmyk = false;
    bool arithmetic = false;
    uint64_t leastBlocks = 0;  // 8 x 8 blocks of the component that has the fewest
};

// One pass of libjpeg over the file: the header only (pixels null), or the whole image as
// 8-bit RGB into pixels (width x height x 3 bytes). No C++ object lives in this frame, so the
// error jump skips nothing that needs destroying.
bool runJpeg(const uint8_t* data, size_t size, JpegInfo* info, uint8_t* pixels, char* message) {
    jpeg_decompress_struct cinfo;
    JpegError error;
    jpeg_progress_mgr progress;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onError;
    error.manager.emit_message = onMessage;
    error.text[0] = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", error.text);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    progress.progress_monitor = onProgress;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    info->width = cinfo.image_width;
    info->height = cinfo.image_height;
    info->cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    info->arithmetic = cinfo.arith_code;
    info->leastBlocks = UINT64_MAX;
    for (int c = 0; c < cinfo.num_components; ++c)
        info->leastBlocks = std::min<uint64_t>(info->leastBlocks, uint64_t(cinfo.comp_info[c].width_in_blocks) *
                                                                      cinfo.comp_info[c].height_in_blocks);
    if (pixels) {
        cinfo.out_color_space = info->cmyk ? JCS_CMYK : JCS_RGB;
        jpeg_start_decompress(&cinfo);
        const size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
        if (cinfo.output_width != info->width || cinfo.output_height != info->height ||
            cinfo.output_components != (info->cmyk ? 4 : 3)) {
            std::snprintf(error.text, sizeof error.text, "decoded layout does not match the header");
            std::longjmp(error.jump, 1);
        }
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels + size_t(cinfo.output_scanline) * stride;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

LoadedImage decodeJpeg(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide) {
    JpegInfo info;
    char message[JMSG_LENGTH_MAX] = {};
    if (!runJpeg(data, size, &info, nullptr, message)) fail(path, "size", message);
    checkImageSize(path, info.width, info.height, maxSide);
    // Huffman coding spends at least one bit on every block of the first scan, and that scan
    // covers at least one whole component. (Arithmetic coding has no such floor.)
    if (!info.arithmetic && info.leastBlocks / 8 > size)
        fail(path, "file check",
             format("a JPEG of %zu bytes cannot hold a %ux%u image (%llu blocks of one component, at least a bit each)",
                    size, info.width, info.height, static_cast<unsigned long long>(info.leastBlocks)));

    const size_t pixels = size_t(info.width) * info.height;
    std::vector<uint8_t> decoded(pixels * (info.cmyk ? 4 : 3));
    if (!runJpeg(data, size, &info, decoded.data(), message)) fail(path, "copy", message);

    LoadedImage image;
    image.width = info.width;
    image.height = info.height;
    image.decoder = kPlatformDecoderName;
    image.rgba8.resize(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* out = &image.rgba8[i * 4];
        if (info.cmyk) {
            // Adobe writes CMYK inverted: each stored value is already 255 - ink.
            const uint8_t* p = &decoded[i * 4];
            for (int c = 0; c < 3; ++c) out[c] = uint8_t((p[c] * p[3] + 127) / 255);
        } else {
            std::memcpy(out, &decoded[i * 3], 3);
        }
        out[3] = 255;
    }
    return image;
}

}  // namespace quorin::platform_image
