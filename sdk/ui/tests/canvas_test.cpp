// The canvas: filling, nearest-neighbour stretching, lines, dotted outlines, texts and PNG.
#include <gtest/gtest.h>

#include <string>

#include "common/testing/temp_folder.h"
#include "sdk/ui/canvas.h"
#include "sdk/ui/tests/ui_test_window.h"

namespace quorin::ui {
namespace {

constexpr Rgb kRed{255, 0, 0}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

// A BGRA image whose pixel (x, y) has red x and green y.
std::vector<uint8_t> coordinateImage(int width, int height) {
    // The bytes go in as blue, green, red, so x lands in the third one. A coordinate above 255
    // would wrap in its byte, so test images must stay smaller than that.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.insert(pixels.end(), {0, uint8_t(y), uint8_t(x), 255});
    return pixels;
}

// The pixels of one canvas row as "x" (colour) and "." (black).
std::string rowText(const Canvas& canvas, int y, Rgb colour) {
    std::string text;
    for (int x = 0; x < canvas.width(); ++x) text += canvas.pixel(x, y) == colour ? 'x' : '.';
    return text;
}

TEST(Canvas, FillsClipToTheBuffer) {
    Canvas canvas(4, 3);
    // 4 x 3 pixels of 4 bytes each make 48.
    EXPECT_EQ(canvas.pixels().size(), 48u);
    // The rectangle covers columns -5 to 1 and rows 1 to 8; inside the 4 x 3 buffer that leaves
    // columns 0 and 1 of rows 1 and 2.
    canvas.fill(Rect{-5, 1, 2, 9}, kRed);
    EXPECT_EQ(rowText(canvas, 0, kRed), "....");
    EXPECT_EQ(rowText(canvas, 1, kRed), "xx..");
    EXPECT_EQ(rowText(canvas, 2, kRed), "xx..");
    // Pixel (0, 1) starts at byte (1 * 4 + 0) * 4 = 16, so its fourth byte is number 19.
    EXPECT_EQ(canvas.pixels()[(1 * 4 + 0) * 4 + 3], 255) << "BGRA with an opaque fourth byte";
    EXPECT_EQ(canvas.pixel(99, 0), kBlack);
}

struct StretchCase {
    const char* name;
    int imageWidth, imageHeight, sourceX, sourceWidth;
    Rect destination;
    // The source coordinates (x, y) expected at destination (dx, dy), as a few probes.
    std::vector<std::array<int, 4>> probes;
};

TEST(Canvas, StretchBlitTakesTheSourcePixelUnderEachDestinationCentre) {
    // The expected column is sourceX + floor((d + 0.5) * sourceWidth / destination width), with d
    // counted from the destination's left edge; rows work the same way. In "halved", d = 3 gives
    // 3.5 * 2 = 7; in "right part", d = 3 gives 6 + floor(3.5 * 0.5) = 7.
    const StretchCase cases[] = {
        {"one to one", 4, 2, 0, 4, {1, 1, 5, 3}, {{1, 1, 0, 0}, {4, 2, 3, 1}}},
        {"halved", 8, 4, 0, 8, {0, 0, 4, 2}, {{0, 0, 1, 1}, {1, 0, 3, 1}, {3, 1, 7, 3}}},
        {"doubled", 2, 2, 0, 2, {0, 0, 4, 4}, {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 1, 1}, {3, 3, 1, 1}}},
        {"right part", 8, 1, 6, 2, {0, 0, 4, 1}, {{0, 0, 6, 0}, {3, 0, 7, 0}}},
        {"quarter", 16, 8, 0, 16, {0, 0, 4, 2}, {{0, 0, 2, 2}, {3, 1, 14, 6}}},
    };
    for (const StretchCase& c : cases) {
        const std::vector<uint8_t> image = coordinateImage(c.imageWidth, c.imageHeight);
        Canvas canvas(8, 8);
        canvas.stretchBlit(c.destination, image.data(), c.imageWidth, c.imageHeight, c.sourceX, c.sourceWidth);
        for (const auto& [dx, dy, sx, sy] : c.probes)
            EXPECT_EQ(canvas.pixel(dx, dy), (Rgb{uint8_t(sx), uint8_t(sy), 0})) << c.name << " at " << dx << "," << dy;
    }
}

TEST(Canvas, ABlitOutsideTheSourceDrawsNothing) {
    const std::vector<uint8_t> image = coordinateImage(4, 4);
    Canvas canvas(4, 4);
    canvas.fill(kWhite);
    // Columns 2 to 4 are asked of an image whose last column is 3. The test expects the whole blit
    // to be dropped, not cut down to the two columns that exist.
    canvas.stretchBlit({0, 0, 4, 4}, image.data(), 4, 4, 2, 3);
    // A destination of zero width must draw nothing either.
    canvas.stretchBlit({0, 0, 0, 4}, image.data(), 4, 4, 0, 4);
    // Row 0 of the image has no green or blue, so a pixel copied from it could not pass for white.
    EXPECT_EQ(rowText(canvas, 0, kWhite), "xxxx");
}

TEST(Canvas, LinesLeaveOutTheirEndPoint) {
    Canvas canvas(6, 4);
    // The end point (2, 3) is left out, so only rows 0 to 2 of column 2 are drawn.
    canvas.line(2, 0, 2, 3, kWhite);
    EXPECT_EQ(rowText(canvas, 0, kWhite), "..x...");
    EXPECT_EQ(rowText(canvas, 2, kWhite), "..x...");
    EXPECT_EQ(rowText(canvas, 3, kWhite), "......");
    canvas.line(0, 3, 4, 3, kRed);
    EXPECT_EQ(rowText(canvas, 3, kRed), "xxxx..");
}

TEST(Canvas, DottedRectanglesOutlineEveryOtherPixelInsideTheRightAndBottomEdges) {
    Canvas canvas(8, 5);
    // The outline runs through columns 1 to 6 and rows 1 to 4, 16 pixels in all. Counted clockwise
    // from 0 at (1, 1), the even ones are drawn: number 4 is (5, 1), 6 is (6, 2), 8 is (6, 4) and
    // 14 is (1, 3).
    canvas.dottedRectangle({1, 1, 7, 5}, kRed);
    EXPECT_EQ(rowText(canvas, 0, kRed), "........");
    EXPECT_EQ(rowText(canvas, 1, kRed), ".x.x.x..");
    EXPECT_EQ(rowText(canvas, 2, kRed), "......x.");
    EXPECT_EQ(rowText(canvas, 3, kRed), ".x......");
    EXPECT_EQ(rowText(canvas, 4, kRed), "..x.x.x.");
}

TEST(Canvas, TextsAreRecordedAndMoveWithADraw) {
    Canvas memory(10, 10);
    memory.fill(kRed);
    memory.text(4, 2, L"A (live)", kWhite, 17);
    Canvas target(20, 20);
    target.draw(memory, 5, 6);
    ASSERT_EQ(target.texts().size(), 1u);
    EXPECT_EQ(target.texts()[0].text, L"A (live)");
    // The text's own position plus the offset of the draw: 4 + 5 = 9 across and 2 + 6 = 8 down.
    EXPECT_EQ(target.texts()[0].x, 9);
    EXPECT_EQ(target.texts()[0].y, 8);
    EXPECT_EQ(target.pixel(5, 6), kRed);
    // One pixel left of the drawn canvas, so still the target's black.
    EXPECT_EQ(target.pixel(4, 6), kBlack);
}

TEST(Canvas, APictureIsWrittenAsAn8BitRgbPng) {
    quorin::testing::TempFolder folder;
    Canvas canvas(3, 2);
    canvas.fill(Rect{0, 0, 1, 1}, Rgb{10, 20, 30});
    const std::string path = folder / "canvas.png";
    ASSERT_TRUE(canvas.writePng(path));
    const std::string bytes = quorin::testing::readFile(path);
    // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes, so the header reads below
    // stay in range and image data must follow.
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    // Width and height are 4-byte big-endian numbers at offsets 16 and 20, so small values sit in
    // their last bytes, 19 and 23.
    EXPECT_EQ(uint8_t(bytes[19]), 3u) << "width";
    EXPECT_EQ(uint8_t(bytes[23]), 2u) << "height";
    EXPECT_EQ(uint8_t(bytes[24]), 8u) << "bit depth";
    EXPECT_EQ(uint8_t(bytes[25]), 2u) << "colour type RGB";
    // The stored deflate block holds the raw scanlines: filter 0, then R, G, B.
    EXPECT_NE(bytes.find(std::string("\0\x0a\x14\x1e", 4)), std::string::npos);
    EXPECT_FALSE(Canvas().writePng(folder / "empty.png"));
}

TEST(Canvas, AWindowKeepsThePicturePresentedByItsPaint) {
    // Static, so the lambda can read it without a capture.
    static Rgb paintColour{1, 2, 3};
    WndProc proc = [](Hwnd w, unsigned message, WParam wp, LParam lp) -> LResult {
        if (message != WM_PAINT) return defWindowProc(w, message, wp, lp);
        PaintScope paint(w);
        Canvas memory(paint.clientSize().width, paint.clientSize().height);
        memory.fill(paintColour);
        paint.present(memory);
        return 0;
    };
    registerClass({L"QuorinUiPainter", 0, proc, nullptr});
    Hwnd window = createWindow(L"QuorinUiPainter", L"", 0, 0, 0, 30, 20, nullptr, 0, nullptr);
    showWindow(window, SW_SHOWNOACTIVATE);
    // The paint comes from the loop: pump() sends WM_PAINT to the visible window once nothing else
    // is ready, and before that there is no picture to check.
    pump();
    // (29, 19) is the last pixel of the 30 x 20 window, so the fill must have reached the far
    // corner.
    EXPECT_EQ(windowPicture(window).pixel(29, 19), paintColour);
    EXPECT_EQ(windowPicture(window).width(), 30);
    quorin::testing::TempFolder folder;
    EXPECT_TRUE(writeWindowPng(window, folder / "window.png"));
    destroyWindow(window);
    // Once the window is destroyed its handle has no picture to write, and the call must report
    // that with false.
    EXPECT_FALSE(writeWindowPng(window, folder / "gone.png"));
}

}  // namespace
}  // namespace quorin::ui
