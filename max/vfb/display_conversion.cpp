/*
 * Turns float RGBA into BGRA bytes and shrinks such bytes, both as loops over rows that
 * parallelRows hands out. Each row is written by one worker alone, so the output needs no lock.
 * The source must stay alive and unchanged until the call returns.
 */
#include "max/vfb/display_conversion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace quorin::max::vfb {

namespace {

// The host's code for 32-bit float channels.
constexpr int kFloat32 = 3;

// Takes 0 to 1 only; callers clamp first, because converting an out-of-range float to uint8_t is
// undefined. Adding 0.5 rounds to nearest: 0.5 gives 128, and 1 gives 255.5, cut to 255.
uint8_t toByte(float unit) { return uint8_t(unit * 255.0f + 0.5f); }

// Non-finite and negative channels become 0 before any transform.
float sanitised(float value, float multiplier) {
    return std::isfinite(value) ? std::max(value, 0.0f) * multiplier : 0.0f;
}

}  // namespace

uint8_t srgbDisplayByte(float value) {
    float c = std::isfinite(value) ? value : 0.0f;
    c = c > 1.0f ? 1.0f : (c < 0.0f ? 0.0f : c);
    // Straight segment near black, power curve above: 0.002 encodes to 0.02584 and byte 7, 0.5 to
    // about 0.7354 and byte 188.
    const float encoded = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 0.41666666f) - 0.055f;
    return toByte(encoded);
}

// The body may run on several threads at once, on disjoint ranges in no fixed order. An exception
// leaving it on a helper thread would terminate the process.
void parallelRows(uint32_t rows, const std::function<void(uint32_t begin, uint32_t end)>& body) {
    if (rows == 0) return;
    // hardware_concurrency may answer 0 when the count is unknown; the inner max turns that into
    // one worker.
    const uint32_t workers = std::min<uint32_t>(rows, std::max(1u, std::thread::hardware_concurrency()));
    if (workers <= 1) {
        body(0, rows);
        return;
    }
    // Small chunks handed out in turn keep every worker busy when rows cost differently.
    const uint32_t chunk = std::max<uint32_t>(1, rows / (workers * 8));
    // The first row not yet handed out. For 1080 rows and 16 workers a chunk is 1080 / 128 = 8
    // rows, which makes 135 chunks.
    std::atomic<uint32_t> next{0};
    auto work = [&] {
        for (;;) {
            // Relaxed order is enough because the counter carries only row numbers; the joins
            // below make the written rows visible to the caller.
            const uint32_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
            if (begin >= rows) return;
            body(begin, std::min(rows, begin + chunk));
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(workers - 1);
    for (uint32_t i = 1; i < workers; ++i) helpers.emplace_back(work);
    // The calling thread takes chunks too, hence one helper fewer than workers. All are joined
    // before returning because work refers to locals of this call.
    work();
    for (std::thread& helper : helpers) helper.join();
}

ByteBuffer toDisplay(const ColorState* colour, const float* image, uint32_t width, uint32_t height, float multiplier,
                     ByteBuffer reuse) {
    ByteBuffer out = writableBuffer(std::move(reuse), size_t(width) * height * 4);
    const MaxSDK::ColorManagement::IPixelConverter* converter = colour ? colour->converter.get() : nullptr;
    uint8_t* bytes = out.writableData();
    parallelRows(height, [&](uint32_t begin, uint32_t end) {
        // Allocated per chunk, so threads never share scratch rows.
        std::vector<float> exposed(size_t(width) * 4), transformed(size_t(width) * 4);
        for (uint32_t y = begin; y < end; ++y) {
            const float* in = image + size_t(y) * width * 4;
            for (uint32_t x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) exposed[x * 4 + c] = sanitised(in[x * 4 + c], multiplier);
                // The frame's own alpha is ignored: pixels are converted and shown as opaque.
                exposed[x * 4 + 3] = 1.0f;
            }
            uint8_t* row = bytes + size_t(y) * width * 4;
            // Converts one row into a separate buffer. If the converter refuses it, exposed is
            // still intact and that row alone falls back to the sRGB curve.
            const bool converted =
                converter && converter->ConvertPixels(exposed.data(), 4, kFloat32, kFloat32, 16, 0, transformed.data(),
                                                      4, kFloat32, kFloat32, 16, 0, int(width), 1);
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t rgb[3];
                for (int c = 0; c < 3; ++c) {
                    if (converted) {
                        const float v = transformed[x * 4 + c];
                        rgb[c] = toByte(std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f);
                    } else {
                        rgb[c] = srgbDisplayByte(exposed[x * 4 + c]);
                    }
                }
                row[x * 4 + 0] = rgb[2];
                row[x * 4 + 1] = rgb[1];
                row[x * 4 + 2] = rgb[0];
                row[x * 4 + 3] = 255;
            }
        }
    });
    return out;
}

ByteBuffer downscale(const uint8_t* display, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t destinationWidth,
                     uint32_t destinationHeight, ByteBuffer reuse) {
    ByteBuffer out = writableBuffer(std::move(reuse), size_t(destinationWidth) * destinationHeight * 4);
    // Leaves before the divisions below could meet a zero size. A zero destinationHeight needs no
    // test, since parallelRows then runs nothing.
    if (destinationWidth == 0 || sourceWidth == 0 || sourceHeight == 0) return out;
    uint8_t* bytes = out.writableData();
    const uint64_t sw = sourceWidth, sh = sourceHeight, dw = destinationWidth, dh = destinationHeight;
    parallelRows(destinationHeight, [&](uint32_t begin, uint32_t end) {
        for (uint64_t y = begin; y < end; ++y) {
            // Each box ends where the next begins, so shrinking counts every source row once: 10
            // rows to 4 gives rows 0-1, 2-4, 5-6 and 7-9. The max keeps a box at least one row
            // high, so n is never 0.
            const uint64_t sy0 = y * sh / dh;
            const uint64_t sy1 = std::max((y + 1) * sh / dh, sy0 + 1);
            for (uint64_t x = 0; x < dw; ++x) {
                const uint64_t sx0 = x * sw / dw;
                const uint64_t sx1 = std::max((x + 1) * sw / dw, sx0 + 1);
                uint64_t sum[3] = {0, 0, 0};
                for (uint64_t sy = sy0; sy < sy1; ++sy) {
                    const uint8_t* p = display + (sy * sw + sx0) * 4;
                    for (uint64_t sx = sx0; sx < sx1; ++sx, p += 4)
                        for (int c = 0; c < 3; ++c) sum[c] += p[c];
                }
                const uint64_t n = (sx1 - sx0) * (sy1 - sy0);
                uint8_t* o = bytes + (y * dw + x) * 4;
                // Adding n / 2 rounds to nearest: a sum of 7 over 4 pixels gives 9 / 4 = 2, where
                // plain division would give 1.
                for (int c = 0; c < 3; ++c) o[c] = uint8_t((sum[c] + n / 2) / n);
                o[3] = 255;
            }
        }
    });
    return out;
}

}  // namespace quorin::max::vfb
