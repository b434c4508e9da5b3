/*
 * Checks the bytes that the PFM, PNG and EXR writers produce, and what they do when they cannot
 * write. The small parsers at the top take PNG chunks, zlib streams and little-endian fields apart
 * without the project's readers, so a mistake shared by writer and reader would still show. The
 * external programs pngcheck and exrheader give a second opinion and must be installed. The last
 * tests cover failure: a writer returns false with the reason in errno, and leaves the folder as
 * it was.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>

#include "render/image/image_writers.h"
#include "render/image/tests/image_test_util.h"

namespace quorin {
namespace {

using namespace quorin::testing;

// PNG stores numbers with the high byte first, OpenEXR with the low byte first. These helpers
// build the value by shifts, so the result does not depend on the machine, and they do no bounds
// check: four bytes (eight for u64le) must exist from at on.
uint32_t u32be(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint32_t u32le(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at + 3]) << 24 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | b[at];
}
uint64_t u64le(const std::vector<uint8_t>& b, size_t at) { return uint64_t(u32le(b, at + 4)) << 32 | u32le(b, at); }
float f32le(const std::vector<uint8_t>& b, size_t at) {
    const uint32_t bits = u32le(b, at);
    float f;
    // Copies the bit pattern; a pointer cast would break the aliasing rules.
    std::memcpy(&f, &bits, 4);
    return f;
}

// One chunk without its length and CRC fields.
struct PngChunk {
    std::string type;
    std::vector<uint8_t> data;
};

// Splits a PNG file into chunks, checking the signature and every CRC with zlib's crc32.
std::vector<PngChunk> pngChunks(const std::vector<uint8_t>& file) {
    std::vector<PngChunk> chunks;
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
    size_t at = 8;
    // An empty chunk takes 12 bytes: length, type and CRC of four bytes each.
    while (at + 12 <= file.size()) {
        const uint32_t length = u32be(file, at);
        PngChunk chunk{std::string(file.begin() + at + 4, file.begin() + at + 8),
                       std::vector<uint8_t>(file.begin() + at + 8, file.begin() + at + 8 + length)};
        // The CRC covers the type and the data but not the length field, hence the start at 4 and
        // the 4 + length bytes.
        const uLong crc = crc32(0, &file[at + 4], uInt(4 + length));
        EXPECT_EQ(u32be(file, at + 8 + length), crc) << chunk.type;
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    // Anything left over would be stray bytes behind the last chunk.
    EXPECT_EQ(at, file.size());
    return chunks;
}

// The IDAT chunks together hold one zlib stream that may be cut at any byte, so they have to be
// joined before it can be parsed.
std::vector<uint8_t> idatStream(const std::vector<PngChunk>& chunks) {
    std::vector<uint8_t> z;
    for (const auto& c : chunks)
        if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
    return z;
}

std::vector<uint8_t> inflateAll(const std::vector<uint8_t>& z, size_t expected) {
    // The 16 spare bytes let a stream that is slightly too long unpack, so that the caller sees
    // the wrong size instead of a plain zlib error. uncompress also verifies the Adler-32 at the
    // end.
    std::vector<uint8_t> out(expected + 16);
    uLongf length = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &length, z.data(), uLong(z.size())), Z_OK);
    out.resize(length);
    return out;
}

// Lengths of the stored deflate blocks in a zlib stream (header 78 01, then block headers).
std::vector<uint32_t> storedBlockLengths(const std::vector<uint8_t>& z, bool* lastFlagOnLastOnly) {
    std::vector<uint32_t> lengths;
    // Skips the two bytes of the zlib header.
    size_t at = 2;
    *lastFlagOnLastOnly = true;
    for (;;) {
        // Stored blocks start on a byte boundary, so the header byte is 1 for the final block and
        // 0 for the others.
        const bool last = z[at] == 1;
        const uint32_t len = z[at + 1] | z[at + 2] << 8;
        // The length is followed by its complement, which guards against reading from a wrong
        // position.
        EXPECT_EQ(uint16_t(~len), uint16_t(z[at + 3] | z[at + 4] << 8));
        lengths.push_back(len);
        // One flag byte, two length bytes and two complement bytes, then the data.
        at += 5 + len;
        if (last) break;
        // The stream ran out without a block marked as final.
        if (at >= z.size()) {
            *lastFlagOnLastOnly = false;
            break;
        }
    }
    // Behind the final block there must be exactly the four bytes of the Adler-32.
    if (at + 4 != z.size()) *lastFlagOnLastOnly = false;
    return lengths;
}

// NaN and negative values give 0, and values above 1 give 255. At 0.0031308, where the linear part
// of the curve ends, 12.92 x 0.0031308 x 255 is about 10.3, hence 10.
TEST(LinearToSrgb8, GoldenValues) {
    const std::pair<float, int> cases[] = {{0.0f, 0},
                                           {std::numeric_limits<float>::quiet_NaN(), 0},
                                           {0.0031308f, 10},
                                           {0.18f, 118},
                                           {0.5f, 188},
                                           {1.0f, 255},
                                           {7.0f, 255},
                                           {-3.0f, 0},
                                           {std::numeric_limits<float>::infinity(), 255}};
    for (const auto& [value, code] : cases) EXPECT_EQ(linearToSrgb8(value), code) << value;
}

TEST(WritePfm, HeaderAndBottomRowFirst) {
    TempDir dir;
    // Alpha is 9, a value that must not turn up in the file, because PFM stores three floats per
    // pixel.
    const ImageF image = makeImage(2, 2, [](uint32_t x, uint32_t y) {
        return std::vector<float>{float(y * 2 + x), 0.5f, -1.0f, 9.0f};
    });
    ASSERT_TRUE(writePfm(dir.file("a.pfm"), image));
    std::vector<uint8_t> expected = bytesOf("PF\n2 2\n-1.0\n");
    // The lower row, y = 1, comes first.
    for (int y : {1, 0})
        for (int x : {0, 1})
            for (float v : {float(y * 2 + x), 0.5f, -1.0f}) appendFloatLe(expected, v);
    EXPECT_EQ(readBytes(dir.file("a.pfm")), expected);
}

TEST(WritePng, OnePixelFileIs72BytesAndPassesPngcheck) {
    TempDir dir;
    const std::string path = dir.file("one.png");
    ASSERT_TRUE(writePng(path,
                         makeImage(1, 1,
                                   [](uint32_t, uint32_t) {
                                       return std::vector<float>{0.18f, 0.5f, 1.0f, 0.25f};
                                   }),
                         1.0f));
    const std::vector<uint8_t> file = readBytes(path);
    // 8 signature bytes, 12 + 13 for IHDR, 12 + 15 for IDAT and 12 for IEND. The 15 are 2 header
    // bytes, 5 for the block header, 4 of data and 4 for the Adler-32.
    ASSERT_EQ(file.size(), 72u);
    const auto chunks = pngChunks(file);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Width 1 and height 1, then bit depth 8, colour type 2 (RGB without alpha), and 0 for
    // compression, filter and interlace.
    EXPECT_EQ(chunks[0].data, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "IDAT");
    // zlib header, one final stored block of 4 bytes (filter byte + RGB), Adler-32.
    const std::vector<uint8_t> raw = {0, 118, 188, 255};
    std::vector<uint8_t> z = {0x78, 0x01, 1, 4, 0, 0xfb, 0xff, 0, 118, 188, 255};
    // The inner call returns the start value of the checksum, which is 1 and not 0.
    const uLong adler = adler32(adler32(0, nullptr, 0), raw.data(), 4);
    // The checksum is stored high byte first.
    z.insert(z.end(), {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)});
    EXPECT_EQ(chunks[1].data, z);
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_TRUE(chunks[2].data.empty());

    std::string output;
    EXPECT_EQ(runProgram({"pngcheck", path}, &output), 0) << output;
}

// A stored block has a 16-bit length, so 65535 is the largest. The two sizes sit on either side of
// that border: 15 x (3 x 1456 + 1) = 65535 fits in one block, and 3 x 21845 + 1 = 65536 needs a
// second block of one byte. An empty last block after an exact fit would fail as well.
TEST(WritePng, StoredBlocksSplitAt65535Bytes) {
    TempDir dir;
    struct Case {
        uint32_t width, height;
        std::vector<uint32_t> blocks;
    };
    // 1456 x 15 gives a raster of exactly 65535 bytes, 21845 x 1 one of 65536.
    for (const Case& c : {Case{1456, 15, {65535}}, Case{21845, 1, {65535, 1}}}) {
        const ImageF image = makeImage(c.width, c.height, [](uint32_t x, uint32_t y) {
            return std::vector<float>{float(x % 7) / 7, float(y % 5) / 5, 0.5f, 1};
        });
        const std::string path = dir.file("blocks.png");
        ASSERT_TRUE(writePng(path, image, 1.0f));
        const auto chunks = pngChunks(readBytes(path));
        const std::vector<uint8_t> z = idatStream(chunks);
        bool wellFormed = false;
        EXPECT_EQ(storedBlockLengths(z, &wellFormed), c.blocks);
        EXPECT_TRUE(wellFormed);
        // Each row is a filter byte followed by three bytes per pixel.
        const size_t rawSize = size_t(c.height) * (3 * c.width + 1);
        const std::vector<uint8_t> raw = inflateAll(z, rawSize);
        ASSERT_EQ(raw.size(), rawSize);
        // raw[0] is the filter byte, so raw[1] is the red value of the first pixel, which is 0.
        EXPECT_EQ(raw[1], uint8_t(linearToSrgb8(0.0f)));
        std::string output;
        EXPECT_EQ(runProgram({"pngcheck", path}, &output), 0) << output;
    }
}

TEST(WritePng, ExposureScalesBeforeTheCurve) {
    TempDir dir;
    // Exposure 2 turns 0.25 into 0.5 and 0.09 into 0.18 before encoding. Scaling the codes
    // afterwards would give other bytes.
    const ImageF image = makeImage(1, 1, [](uint32_t, uint32_t) { return std::vector<float>{0.25f, 0.09f, 0, 1}; });
    ASSERT_TRUE(writePng(dir.file("e.png"), image, 2.0f));
    const std::vector<uint8_t> raw = inflateAll(idatStream(pngChunks(readBytes(dir.file("e.png")))), 4);
    EXPECT_EQ(raw, (std::vector<uint8_t>{0, uint8_t(linearToSrgb8(0.5f)), uint8_t(linearToSrgb8(0.18f)), 0}));
}

TEST(WritePng, LongStreamsSpanSeveralIdatChunks) {
    // PNG caps a chunk at 2^31 - 1 bytes; the stream of a very large image is cut into several
    // IDAT chunks (shown here with a small cap).
    TempDir dir;
    // Three rows of one pixel, each with its filter byte in front.
    const std::vector<uint8_t> raw = {0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9};
    const std::string path = dir.file("split.png");
    // The last argument is the cap, 5 data bytes per chunk. The 23 bytes of the stream then split
    // into 5, 5, 5, 5 and 3.
    ASSERT_TRUE(detail::writePngFile(path, 1, 3, raw, 5));
    const auto chunks = pngChunks(readBytes(path));
    int idats = 0;
    for (const auto& c : chunks) {
        if (c.type != "IDAT") continue;
        ++idats;
        EXPECT_LE(c.data.size(), 5u);
    }
    EXPECT_EQ(idats, 5);  // 2 + 5 + 12 + 4 = 23 bytes of stream
    EXPECT_EQ(inflateAll(idatStream(chunks), raw.size()), raw);
    std::string output;
    EXPECT_EQ(runProgram({"pngcheck", path}, &output), 0) << output;
}

// Red, green, blue and white as x, y pairs, the order in which the attribute stores them.
const Chromaticities kAcesCg{0.713f, 0.293f, 0.165f, 0.830f, 0.128f, 0.044f, 0.32168f, 0.33767f};

// Red depends on x, green on y and blue on both with a negative sign, so swapped channels or rows
// show up in the file.
ImageF exrTestImage() {
    return makeImage(4, 2, [](uint32_t x, uint32_t y) {
        return std::vector<float>{float(x) + 0.25f, float(y) + 0.5f, -float(x + y), 3.0f};
    });
}

TEST(WriteExr, LayoutOffsetsAndBlocks) {
    TempDir dir;
    ASSERT_TRUE(writeExr(dir.file("plain.exr"), exrTestImage(), nullptr, ""));
    const std::vector<uint8_t> file = readBytes(dir.file("plain.exr"));
    // The magic number, the bytes 76 2f 31 01 read as a little-endian number. The version word
    // after it is a plain 2, with no flag set.
    EXPECT_EQ(u32le(file, 0), 20000630u);
    EXPECT_EQ(u32le(file, 4), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[8])), "channels");
    EXPECT_EQ(file[312], 0);  // end of header
    // The offset table follows the header: two entries of 8 bytes from 313 on, so the first block
    // starts at 329. A block has 8 bytes in front and 3 channels x 4 pixels x 4 bytes = 48 of
    // data, 56 in all.
    EXPECT_EQ(u64le(file, 313), 329u);
    EXPECT_EQ(u64le(file, 321), 329u + 56);
    ASSERT_EQ(file.size(), 329u + 2 * 56);
    // Block of row 1: y, data size, then B, G and R planes.
    const size_t block = 329 + 56;
    EXPECT_EQ(u32le(file, block), 1u);
    EXPECT_EQ(u32le(file, block + 4), 48u);
    // Each plane takes 16 bytes, so they start at 8, 24 and 40. For y = 1 blue is -(x + 1) and
    // green is 1.5 throughout.
    for (uint32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(f32le(file, block + 8 + x * 4), -float(x + 1));
        EXPECT_EQ(f32le(file, block + 24 + x * 4), 1.5f);
        EXPECT_EQ(f32le(file, block + 40 + x * 4), float(x) + 0.25f);
    }

    ASSERT_TRUE(writeExr(dir.file("chroma.exr"), exrTestImage(), &kAcesCg, ""));
    const std::vector<uint8_t> chroma = readBytes(dir.file("chroma.exr"));
    // The chromaticities attribute adds 15 + 15 + 4 + 32 = 66 bytes, in front of the others.
    EXPECT_EQ(chroma.size(), file.size() + 66);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&chroma[8])), "chromaticities");
    // The longer header moves the table by 66 bytes, and the offsets stored in it must grow by the
    // same amount because they count from the start of the file.
    EXPECT_EQ(u64le(chroma, 313 + 66), 329u + 66);
    // The eight floats begin behind the name, the type and the size field. The first is the red x,
    // the last, 28 bytes on, the white y.
    EXPECT_EQ(f32le(chroma, 8 + 30 + 4), 0.713f);
    EXPECT_EQ(f32le(chroma, 8 + 30 + 4 + 28), 0.33767f);
}

TEST(WriteExr, OpenExrToolsReadTheHeader) {
    TempDir dir;
    const std::string path = dir.file("tagged.exr");
    ASSERT_TRUE(writeExr(path, exrTestImage(), &kAcesCg, "ACEScg"));
    std::string output;
    ASSERT_EQ(runProgram({"exrheader", path}, &output), 0) << output;
    // Fragments of the exrheader output. The corners of the data window are inclusive, so 4 x 2
    // pixels read as (0 0) - (3 1).
    for (const char* expected :
         {"chromaticities (type chromaticities)", "red   (0.713 0.293)", "green (0.165 0.83)",
          "white (0.32168 0.33767)", "quorin:colorSpace (type string): \"ACEScg\"",
          "dataWindow (type box2i): (0 0) - (3 1)", "compression (type compression): none", "B, 32-bit floating-point",
          "R, 32-bit floating-point", "lineOrder (type lineOrder): increasing y"})
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
}

TEST(Writers, RefuseImagesWithoutValidPixels) {
    TempDir dir;
    ImageF empty;
    ImageF shortPixels = makeImage(2, 2, [](uint32_t, uint32_t) { return std::vector<float>{1, 1, 1, 1}; });
    // Width and height still claim 2 x 2 pixels, or 16 floats, but 12 are left.
    shortPixels.pixels.resize(12);
    for (const ImageF* image : {&empty, &shortPixels}) {
        // Cleared before each call, so that EINVAL cannot be left over from the call before.
        errno = 0;
        EXPECT_FALSE(writePfm(dir.file("x.pfm"), *image));
        EXPECT_EQ(errno, EINVAL);
        errno = 0;
        EXPECT_FALSE(writePng(dir.file("x.png"), *image, 1.0f));
        EXPECT_EQ(errno, EINVAL);
        errno = 0;
        EXPECT_FALSE(writeExr(dir.file("x.exr"), *image, nullptr, ""));
        EXPECT_EQ(errno, EINVAL);
    }
    // The refusal must come before any file is created.
    EXPECT_TRUE(dir.entries().empty());
}

// A false result leaves the system's reason in errno, for the caller's message.
TEST(Writers, ReturnFalseWithTheReasonWhenTheFileCannotBeCreated) {
    TempDir dir;
    const ImageF image = exrTestImage();
    std::filesystem::create_directory(dir.file("taken.pfm"));
    const struct {
        std::string base;
        int error;
    } cases[] = {
        {dir.file("no/such/folder/x"), ENOENT},
        {dir.file("taken"), EISDIR},  // x.pfm is a folder: only the PFM writer meets it
        {dir.file(std::string(300, 'n')), ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_FALSE(writePfm(c.base + ".pfm", image));
        EXPECT_EQ(errno, c.error) << c.base;
        // The folder is named taken.pfm, so taken.png and taken.exr are free names and those
        // writers would succeed.
        if (c.error == EISDIR) continue;
        errno = 0;
        EXPECT_FALSE(writePng(c.base + ".png", image, 1.0f));
        EXPECT_EQ(errno, c.error) << c.base;
        errno = 0;
        EXPECT_FALSE(writeExr(c.base + ".exr", image, nullptr, ""));
        EXPECT_EQ(errno, c.error) << c.base;
    }
}

// A write that fails part-way (here: the file-size limit) leaves neither a half-written file
// under the final name nor a temporary file, and an older file there stays as it was.
TEST(Writers, AFailedWriteLeavesNoHalfWrittenFile) {
    TempDir dir;
    const ImageF big = makeImage(256, 256, [](uint32_t x, uint32_t y) {
        return std::vector<float>{float(x) / 256, float(y) / 256, 0.5f, 1};
    });
    const std::vector<uint8_t> old = bytesOf("previous contents");
    for (const char* name : {"big.pfm", "big.png", "big.exr"}) {
        const std::string path = dir.file(name);
        writeBytes(path, old);
        // The file-size limit holds for a whole process, and a lowered hard limit cannot normally
        // be raised again, so the write runs in a child and the test process keeps its own limits.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // By default the signal for exceeding the limit kills the process. When it is ignored,
            // the write fails with EFBIG and the writer can clean up.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            const std::string n = name;
            bool ok = n.ends_with(".pfm")   ? writePfm(path, big)
                      : n.ends_with(".png") ? writePng(path, big, 1.0f)
                                            : writeExr(path, big, nullptr, "");
            // _exit runs no destructors or exit handlers, so the child does not touch the parent's
            // folder. The code 0 stands for the expected failure, EFBIG.
            _exit(ok ? 1 : errno == EFBIG ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << name << ": the writer reported success (1) or another reason (2)";
        EXPECT_EQ(readBytes(path), old) << name;
        // The older file must be the single entry, so a leftover temporary file fails here.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{name});
        // Leaves the folder empty for the next name, which the comparison of the entries relies
        // on.
        std::filesystem::remove(path);
    }
}

TEST(Writers, ReplaceAnExistingFileWhole) {
    TempDir dir;
    const std::string path = dir.file("r.pfm");
    // Much longer than the new file, which has 12 header bytes and 12 bytes of pixel data. Writing
    // over the start without cutting the rest would leave 10000 bytes.
    writeBytes(path, std::vector<uint8_t>(10000, 0xab));
    ASSERT_TRUE(writePfm(path, makeImage(1, 1, [](uint32_t, uint32_t) { return std::vector<float>{1, 2, 3, 4}; })));
    EXPECT_EQ(readBytes(path).size(), std::string("PF\n1 1\n-1.0\n").size() + 12);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"r.pfm"});
}

}  // namespace
}  // namespace quorin
