// Writes the image readers' seed corpus: one tiny valid file per format and variant.
// Run by hand after changing the fixtures: make_image_seed_corpus render/image/fuzz/corpus
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "render/image/image_writers.h"
#include "render/image/tests/fixtures.h"
#include "render/image/tests/image_test_util.h"

using namespace quorin;
using namespace quorin::testing;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 1;
    }
    const std::filesystem::path root = argv[1];
    std::filesystem::create_directories(root);
    // Writes one finished byte vector under the corpus folder, replacing a file of the same name.
    auto put = [&](const char* name, const std::vector<uint8_t>& bytes) { writeBytes((root / name).string(), bytes); };

    // Four RGB pixels for a 2 x 2 image: red, green, blue and a dark one.
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    // Red runs 0, 0.5, 1 along a row and green is the row number, so swapped axes or rows would
    // show.
    const ImageF image = makeImage(3, 2, [](uint32_t x, uint32_t y) {
        return std::vector<float>{float(x) * 0.5f, float(y), 0.25f, 1};
    });
    writePfm((root / "rgb.pfm").string(), image);
    // A positive scale in a PFM header means big-endian samples, which is why the last argument is
    // true.
    put("grey_be.pfm", pfmFile("Pf\n2 1\n1.0\n", {0.5f, 2.0f}, true));
    {
        std::vector<uint8_t> ppm = bytesOf("P6\n# comment\n2 2\n255\n");
        ppm.insert(ppm.end(), rgb.begin(), rgb.end());
        put("rgb.ppm", ppm);
    }
    // bytesOf receives this as a C string, so a zero sample would cut the file short; the samples
    // are 15, 7 and 1.
    put("grey15.pgm", bytesOf("P5 3 1 15\n\x0f\x07\x01"));
    // Two unpacked pixels of 4 bytes, one for each of the two rows.
    put("flat.hdr", hdrFile({"#?RADIANCE", "FORMAT=32-bit_rle_rgbe"}, "-Y 2 +X 1", {128, 64, 0, 136, 1, 2, 3, 130}));
    // Eight pixels is the narrowest row that Radiance packs by channel. A count of 128 + n repeats
    // one byte n times and a plain n is followed by n literal bytes, so this row has both kinds.
    put("rle.hdr", hdrFile({"#?RGBE"}, "-Y 1 +X 8", {2, 2, 0, 8,       128 + 8, 128, 8, 1, 2, 3, 4,       5,
                                                     6, 7, 8, 128 + 4, 0,       4,   9, 9, 9, 9, 128 + 8, 136}));
    writeExr((root / "ours.exr").string(), image, nullptr, "ACEScg");
    // In the order B, G, R of the calls below, with values above 1 and below 0 that an integer
    // format could not keep.
    const std::vector<std::vector<float>> planes = {{0.5f, 1, 2, 4}, {0.25f, 0, 0, 0}, {-1, 3, 5, 7}};
    // The last argument is tinyexr's compression number: 3 is ZIP, 4 PIZ, 1 RLE and 0 none.
    put("zip.exr", exrFile(2, 2, {"B", "G", "R"}, planes, 3));
    put("piz.exr", exrFile(2, 2, {"B", "G", "R"}, planes, 4));
    put("rle.exr", exrFile(2, 2, {"B", "G", "R"}, planes, 1));
    put("grey.exr", exrFile(2, 1, {"Y"}, {{0.5f, 2.0f}}, 0));
    put("rgb.png", stbFile("png", 2, 2, 3, rgb));
    put("deep.png", png16File(2, 1, {0, 65535, 32768, 1, 2, 3}));
    put("rgb.bmp", stbFile("bmp", 2, 2, 3, rgb));
    put("rgb.tga", stbFile("tga", 2, 2, 3, rgb));
    put("grey.jpg", stbFile("jpg", 8, 8, 3, std::vector<uint8_t>(8 * 8 * 3, 128)));
    put("red.gif", redGifFile());
    put("rgb.tif", tiffFile(2, 2, 3, 8, false, rgb));
    // 2 pixels of 4 samples of 2 bytes. memcpy keeps the host's byte order, which tiffFile
    // expects.
    std::vector<uint8_t> deep(2 * 4 * 2);
    const uint16_t values16[] = {0, 65535, 100, 65535, 200, 300, 400, 0};
    std::memcpy(deep.data(), values16, sizeof values16);
    put("deep.tif", tiffFile(2, 1, 4, 16, false, deep));
    std::vector<uint8_t> floats(2 * 4);
    const float values32[] = {0.5f, -3.0f};
    std::memcpy(floats.data(), values32, sizeof values32);
    put("float.tif", tiffFile(2, 1, 1, 32, true, floats));
    return 0;
}
