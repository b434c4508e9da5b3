/*
 * A software drawing surface with four bytes a pixel in blue, green, red, alpha order, rows from
 * the top. Shapes are clipped to the canvas and write opaque pixels. Text is not rasterised: it is
 * kept as a list of records beside the pixels, which draw carries over to another canvas and
 * writePng leaves out.
 */
#include "sdk/ui/canvas.h"

#include <algorithm>
#include <cstdlib>

#include "render/image/image_writers.h"

namespace quorin::ui {

// Negative sizes become 0, giving an empty canvas. The fill after the resize is needed for alpha,
// which would otherwise stay 0.
Canvas::Canvas(int width, int height) : width_(std::max(width, 0)), height_(std::max(height, 0)) {
    pixels_.resize(size_t(width_) * height_ * 4);
    fill(Rgb{0, 0, 0});
}

Rgb Canvas::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    const uint8_t* p = &pixels_[(size_t(y) * width_ + x) * 4];
    return {p[2], p[1], p[0]};
}

void Canvas::set(int x, int y, Rgb colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = &pixels_[(size_t(y) * width_ + x) * 4];
    p[0] = colour.b;
    p[1] = colour.g;
    p[2] = colour.r;
    p[3] = 255;
}

void Canvas::fill(Rgb colour) { fill(Rect{0, 0, width_, height_}, colour); }

void Canvas::fill(const Rect& rect, Rgb colour) {
    // Right and bottom are exclusive. A rectangle wholly outside the canvas leaves an empty range,
    // so the loops do not run.
    const int x0 = std::max(rect.left, 0), x1 = std::min(rect.right, width_);
    const int y0 = std::max(rect.top, 0), y1 = std::min(rect.bottom, height_);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) set(x, y, colour);
}

// Nearest-neighbour scaling of the source columns from sourceX, over the full source height, into
// the destination. An empty size or a column range outside the source draws nothing.
void Canvas::stretchBlit(const Rect& destination, const uint8_t* source, int sourceImageWidth, int sourceImageHeight,
                         int sourceX, int sourceWidth) {
    const int dw = destination.width(), dh = destination.height();
    if (!source || dw <= 0 || dh <= 0 || sourceWidth <= 0 || sourceImageHeight <= 0 || sourceX < 0 ||
        sourceX + sourceWidth > sourceImageWidth)
        return;
    // Only the loop bounds are clipped; the scaling below still measures from the unclipped
    // destination, so a partly hidden image keeps its scale and position.
    const int x0 = std::max(destination.left, 0), x1 = std::min(destination.right, width_);
    const int y0 = std::max(destination.top, 0), y1 = std::min(destination.bottom, height_);
    for (int y = y0; y < y1; ++y) {
        // The source row under the centre of the destination row.
        const int64_t sy = ((int64_t(y - destination.top) * 2 + 1) * sourceImageHeight) / (int64_t(dh) * 2);
        const uint8_t* row = source + size_t(sy) * sourceImageWidth * 4;
        uint8_t* out = &pixels_[(size_t(y) * width_) * 4];
        for (int x = x0; x < x1; ++x) {
            // Samples at pixel centres in integers: 2 source columns over 4 destination pixels
            // give offsets 0, 0, 1, 1, and 4 over 2 give 1, 3. The offset stays below sourceWidth
            // because 2 * offset + 1 is less than 2 * dw.
            const int64_t sx = sourceX + ((int64_t(x - destination.left) * 2 + 1) * sourceWidth) / (int64_t(dw) * 2);
            const uint8_t* p = row + size_t(sx) * 4;
            out[x * 4 + 0] = p[0];
            out[x * 4 + 1] = p[1];
            out[x * 4 + 2] = p[2];
            out[x * 4 + 3] = 255;
        }
    }
}

void Canvas::line(int x0, int y0, int x1, int y1, Rgb colour) {
    // Bresenham, the end point left out as a pen's line-to leaves it.
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    while (x0 != x1 || y0 != y1) {
        set(x0, y0, colour);
        // Both tests must use the error from before either step, so that one pass can move
        // diagonally. From (0,0) to (3,1) the error starts at 2 and the pixels set are (0,0),
        // (1,0) and (2,1).
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

void Canvas::dottedRectangle(const Rect& rect, Rgb colour) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    // Walk the outline clockwise from the top-left corner, every other pixel on.
    std::vector<std::pair<int, int>> outline;
    const int l = rect.left, t = rect.top, r = rect.right - 1, b = rect.bottom - 1;
    for (int x = l; x <= r; ++x) outline.emplace_back(x, t);
    for (int y = t + 1; y <= b; ++y) outline.emplace_back(r, y);
    // A rectangle one pixel high or wide has no separate opposite edge, so these checks keep its
    // line from being walked twice. A 3 by 3 rectangle gives 8 outline pixels, of which the four
    // corners are set.
    if (b > t)
        for (int x = r - 1; x >= l; --x) outline.emplace_back(x, b);
    if (r > l)
        for (int y = b - 1; y > t; --y) outline.emplace_back(l, y);
    for (size_t i = 0; i < outline.size(); i += 2) set(outline[i].first, outline[i].second, colour);
}

void Canvas::text(int x, int y, const std::wstring& text, Rgb colour, Font font) {
    texts_.push_back({x, y, colour, font, text});
}

void Canvas::draw(const Canvas& source, int x, int y) {
    for (int sy = 0; sy < source.height_; ++sy) {
        const int ty = y + sy;
        if (ty < 0 || ty >= height_) continue;
        for (int sx = 0; sx < source.width_; ++sx) {
            const int tx = x + sx;
            if (tx < 0 || tx >= width_) continue;
            // All four bytes are copied, so the source replaces what was there and is not blended.
            std::copy_n(&source.pixels_[(size_t(sy) * source.width_ + sx) * 4], 4,
                        &pixels_[(size_t(ty) * width_ + tx) * 4]);
        }
    }
    // Taken by value, since each record is shifted into this canvas's coordinates while the source
    // keeps its own. Positions are not clipped.
    for (CanvasText t : source.texts_) {
        t.x += x;
        t.y += y;
        texts_.push_back(std::move(t));
    }
}

bool Canvas::writePng(const std::string& path) const {
    if (width_ <= 0 || height_ <= 0) return false;
    // Each PNG row is a filter byte followed by three bytes a pixel, so a width of 2 needs 7
    // bytes. Alpha is dropped and the channels are reversed to red, green, blue.
    const size_t stride = size_t(width_) * 3 + 1;
    std::vector<uint8_t> raw(stride * height_);
    for (int y = 0; y < height_; ++y) {
        uint8_t* out = &raw[y * stride];
        *out++ = 0;  // filter: none
        for (int x = 0; x < width_; ++x) {
            const uint8_t* p = &pixels_[(size_t(y) * width_ + x) * 4];
            *out++ = p[2];
            *out++ = p[1];
            *out++ = p[0];
        }
    }
    return writePngFile(path, uint32_t(width_), uint32_t(height_), raw);
}

}  // namespace quorin::ui
