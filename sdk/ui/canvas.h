#pragma once

// A paint target: a BGRA pixel buffer (4 bytes a pixel: blue, green, red, 255; rows top to
// bottom) with the few drawing operations the plug-in's windows use. Drawing clips to the
// buffer. Texts are not rasterised: the canvas records each one (position, colour, font,
// text) so that tests and people can read them.

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/ui/ui_types.h"

namespace quorin::ui {

struct CanvasText {
    int x = 0, y = 0;
    Rgb colour;
    Font font = 0;
    std::wstring text;
};

class Canvas {
public:
    Canvas() = default;
    // Black; sizes below 0 count as 0.
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    // (0, 0, 0) outside the buffer.
    Rgb pixel(int x, int y) const;

    void fill(Rgb colour);
    void fill(const Rect& rect, Rgb colour);
    // Draws columns sourceX .. sourceX + sourceWidth - 1 (all rows) of a BGRA image of
    // sourceImageWidth x sourceImageHeight pixels into the destination rectangle, each
    // destination pixel taking the source pixel under its centre (nearest neighbour).
    void stretchBlit(const Rect& destination, const uint8_t* source, int sourceImageWidth, int sourceImageHeight,
                     int sourceX, int sourceWidth);
    // A one-pixel line from (x0, y0) up to, not including, (x1, y1).
    void line(int x0, int y0, int x1, int y1, Rgb colour);
    // The outline of left..right-1 x top..bottom-1 drawn with a dotted one-pixel pen (every
    // other pixel along the outline, starting with the first).
    void dottedRectangle(const Rect& rect, Rgb colour);
    // Records the text (transparent background).
    void text(int x, int y, const std::wstring& text, Rgb colour, Font font);
    const std::vector<CanvasText>& texts() const { return texts_; }
    // Copies another canvas with its top-left corner at (x, y), its texts moved along.
    void draw(const Canvas& source, int x, int y);

    // An 8-bit RGB PNG of the pixels (the engine's PNG writer); false when it cannot be written.
    bool writePng(const std::string& path) const;

private:
    void set(int x, int y, Rgb colour);

    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> pixels_;
    std::vector<CanvasText> texts_;
};

}  // namespace quorin::ui
