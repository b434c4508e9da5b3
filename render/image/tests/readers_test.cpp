/*
 * Checks the image readers from the outside: small files are built in memory, written to a
 * temporary folder and read back by path. Failure tests compare the text of the thrown Error
 * through errorOf, which pins both the wording and, where a file has two faults, which check comes
 * first. Success tests look at the decoder name, which shows the reader that the extension chose,
 * and at the pixels, which come back as four values each in rgba8 or rgba32f. Each test that
 * writes files has its own TempDir, so the tests can run in any order.
 */
#include <gtest/gtest.h>
#include <tinyexr.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "common/error.h"
#include "common/image/image_input.h"
#include "render/image/image_readers.h"
#include "render/image/tests/fixtures.h"
#include "render/image/tests/image_test_util.h"

namespace quorin {
namespace {

using namespace quorin::testing;

// Turns a failed read into a string that can be compared. A read that succeeds gives "(no error)",
// which matches no expected message, and an exception of another type passes through and fails the
// test. The default maxSide is the 32768 that the size messages quote.
std::string errorOf(const std::string& path, uint32_t maxSide = 32768) {
    try {
        readImage(path, maxSide);
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// The first eight bytes of an OpenEXR file: the magic number, version 2, and the flags in the
// second byte of the version field (0x08 deep data, 0x10 multi-part). The zeros after them are no
// usable header, so a reader has to decide on the flags alone to give the expected message.
std::vector<uint8_t> exrWithVersionFlags(uint8_t flagsByte) {
    return {0x76, 0x2f, 0x31, 0x01, 2, flagsByte, 0, 0, 0, 0, 0, 0};
}

// Broken files of every format, each with the message it must produce (after the path).
struct BrokenCase {
    // Also the file name on disk, so its extension picks the reader under test.
    const char* name;
    std::vector<uint8_t> bytes;
    // Compared in full after the path, hence the leading colon.
    std::string message;
};

// Some cases carry two faults to fix the order of the checks: size_first.pgm has a side of 40000
// and a maxval of 256, and the size must be the one reported. The two PFM size limits differ as
// well: 65537 fails in the PFM parser, while 40000 passes it and is refused by the general limit
// of 32768.
std::vector<BrokenCase> brokenCases() {
    // Twelve bytes, enough for one colour pixel. The 2 x 1 case in short.pfm needs 24 and so comes
    // up short.
    const std::vector<float> onePixel = {1, 2, 3};
    // One flat RGBE pixel. Most Radiance cases below use it as valid data, so that the header is
    // the thing at fault; pixels.hdr declares two pixels and has bytes for one.
    const std::vector<uint8_t> rgbe1x1 = {1, 2, 3, 4};
    // In the run-length cases the bytes 2, 2, 0, 8 open a line of width 8. A count of 0 moves
    // nothing forward, and 128 + 9 asks for a run of 9 in a plane of 8; both are bad runs. In
    // one_line_of_many.hdr the 65536 bytes are 16384 x 4, exactly one flat line out of 16384.
    std::vector<BrokenCase> cases = {
        // PFM
        {"w0.pfm", pfmFile("PF\n0 1\n-1.0\n", onePixel, false), ": not a PFM file"},
        {"token.pfm", pfmFile("PX\n1 1\n-1.0\n", onePixel, false), ": not a PFM file"},
        {"long_token.pfm", pfmFile("PFF\n1 1\n-1.0\n", onePixel, false), ": not a PFM file"},
        {"fields.pfm", bytesOf("PF\n1 1\n"), ": not a PFM file"},
        {"w65537.pfm", pfmFile("PF\n65537 1\n-1.0\n", onePixel, false), ": truncated PFM (or size outside 1..65536)"},
        {"short.pfm", pfmFile("PF\n2 1\n-1.0\n", onePixel, false), ": truncated PFM (or size outside 1..65536)"},
        // The header alone decides: no pixel data is needed to refuse a side above the cap.
        {"wide.pfm", bytesOf("PF\n40000 1\n-1.0\n"), ": image size 40000x1 outside 1..32768"},
        // PNM
        {"p3.ppm", bytesOf("P3\n1 1\n255\n0 0 0\n"), ": not a binary PPM / PGM (P6 / P5)"},
        {"empty.pgm", {}, ": not a binary PPM / PGM (P6 / P5)"},
        {"header.ppm", bytesOf("P6\n1 "), ": bad PNM header"},
        {"letters.pgm", bytesOf("P5 a 1 255\n"), ": bad PNM header"},
        {"size0.pgm", bytesOf("P5 0 5 255\n"), ": image size 0x5 outside 1..32768"},
        {"maxval256.pgm", bytesOf("P5 1 1 256\n\x01\x02"), ": only 8-bit PNM (maxval 1..255) is supported"},
        {"size_first.pgm", bytesOf("P5 40000 1 256\n"), ": image size 40000x1 outside 1..32768"},
        {"ends_at_maxval.pgm", bytesOf("P5 1 1 255"), ": truncated PNM"},
        {"short.ppm", bytesOf("P6 2 1 255\n\x01\x02\x03\x04\x05"), ": truncated PNM"},
        // Radiance
        {"magic.hdr", bytesOf("#?SOMETHING\n\n-Y 1 +X 1\n\x01\x02\x03\x04"), ": not a Radiance RGBE file"},
        {"no_lf.hdr", bytesOf("#?RADIANCE"), ": truncated Radiance header"},
        {"xyze.hdr", hdrFile({"#?RADIANCE", "FORMAT=32-bit_rle_xyze"}, "-Y 1 +X 1", rgbe1x1),
         ": unsupported Radiance format 'FORMAT=32-bit_rle_xyze' (only 32-bit_rle_rgbe)"},
        {"crlf.hdr", bytesOf("#?RADIANCE\r\nFORMAT=32-bit_rle_rgbe\r\n\r\n-Y 1 +X 1\r\n\x01\x02\x03\x04"),
         ": unsupported Radiance format 'FORMAT=32-bit_rle_rgbe\r' (only 32-bit_rle_rgbe)"},
        {"plus_y.hdr", hdrFile({"#?RADIANCE"}, "+Y 1 +X 1", rgbe1x1),
         ": unsupported Radiance orientation '+Y 1 +X 1' (only -Y H +X W)"},
        {"three.hdr", hdrFile({"#?RADIANCE"}, "-Y 1 +X", rgbe1x1), ": bad Radiance resolution line"},
        {"digits.hdr", hdrFile({"#?RADIANCE"}, "-Y 1x +X 1", rgbe1x1), ": bad Radiance resolution line"},
        {"ten_digits.hdr", hdrFile({"#?RADIANCE"}, "-Y 1 +X 1000000000", rgbe1x1), ": bad Radiance resolution line"},
        {"big.hdr", hdrFile({"#?RADIANCE"}, "-Y 1 +X 32769", rgbe1x1), ": image size 32769x1 outside 1..32768"},
        {"pixels.hdr", hdrFile({"#?RADIANCE"}, "-Y 1 +X 2", rgbe1x1), ": truncated Radiance pixel data"},
        {"old_rle.hdr", hdrFile({"#?RADIANCE"}, "-Y 1 +X 1", {1, 1, 1, 5}),
         ": old-style Radiance RLE is not supported"},
        // (padded to the 12 bytes that the shortest run-length line of width 8 takes)
        {"rle_zero.hdr", hdrFile({"#?RADIANCE"}, "-Y 1 +X 8", {2, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0}), ": bad RLE run"},
        {"rle_long.hdr", hdrFile({"#?RADIANCE"}, "-Y 1 +X 8", {2, 2, 0, 8, 128 + 9, 1, 0, 0, 0, 0, 0, 0}),
         ": bad RLE run"},
        {"rle_cut.hdr", hdrFile({"#?RADIANCE"}, "-Y 1 +X 8", {2, 2, 0, 8, 8, 1, 2}), ": truncated Radiance pixel data"},
        // Refused before the 16 GiB pixel buffer is sized: the 53 bytes cannot hold the lines.
        {"header_only.hdr", hdrFile({"#?RADIANCE"}, "-Y 32768 +X 32768", {}), ": truncated Radiance pixel data"},
        {"one_line_of_many.hdr", hdrFile({"#?RADIANCE"}, "-Y 16384 +X 16384", std::vector<uint8_t>(65536, 7)),
         ": truncated Radiance pixel data"},
        // OpenEXR
        {"text.exr", bytesOf("not an exr file at all"), ": not an OpenEXR file"},
        {"multipart.exr", exrWithVersionFlags(0x10),
         ": multi-part / deep OpenEXR is not supported (single-part scanline or tiled only)"},
        {"deep.exr", exrWithVersionFlags(0x08),
         ": multi-part / deep OpenEXR is not supported (single-part scanline or tiled only)"},
        // Platform decoder
        {"unknown.bin", bytesOf("just some text"),
         ": PLATFORM decoder (unknown or unsupported image format) failed (no PNG, JPEG, BMP, GIF or TIFF "
         "signature, and not a .tga file)"},
    };
    return cases;
}

TEST(ReadImage, BrokenFilesGiveTheirMessages) {
    TempDir dir;
    for (const BrokenCase& c : brokenCases()) {
        const std::string path = dir.file(c.name);
        writeBytes(path, c.bytes);
        // An exact match, so text added at the end of a message fails too.
        EXPECT_EQ(errorOf(path), path + c.message) << c.name;
    }
}

// Part of these messages is worded by the decoding libraries, so the start of each is compared and
// the rest may change with the library.
TEST(ReadImage, MessagesThatDependOnTheLibraries) {
    TempDir dir;
    // Uncompressed, so the layout is plain: each row is a block of 8 + 2 x 3 x 4 = 32 bytes. The
    // whole file has 393 bytes, with the offset table at 313, block 0 at 329 and block 1 at 361.
    // Cutting 20 bytes leaves 373, in the middle of block 1; cutting at 320 ends inside the table.
    const std::vector<uint8_t> exr = exrFile(2, 2, {"B", "G", "R"}, {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}}, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string prefix;
    };
    // The edits below rely on the fixed start of a PNG: 8 signature bytes, then the IHDR chunk
    // with its length at 8, its type at 12 and its 13 data bytes from 16. Keeping 20 bytes
    // therefore leaves 4 of those 13.
    const std::vector<uint8_t> png = stbFile("png", 2, 2, 3, std::vector<uint8_t>(12, 7));
    std::vector<uint8_t> hugePng = png;
    hugePng[16 + 2] = 0x9c;  // IHDR width 0x00009c02 = 39938 (stb does not check the CRC)
    std::vector<uint8_t> badColourType = png;
    // Byte 25 follows width (16 to 19), height (20 to 23) and bit depth (24). PNG defines no
    // colour type 9.
    badColourType[25] = 9;
    std::vector<uint8_t> badZlib = png;
    // IHDR ends at 8 + 8 + 13 + 4 = 33, and the length and type of IDAT take 8 more bytes, which
    // gives 41. The header stays intact, so the size query passes and the failure comes from the
    // copy step.
    badZlib[41] = 0xff;  // first byte of the zlib stream in IDAT
    const Case cases[] = {
        {"header.exr", std::vector<uint8_t>(exr.begin(), exr.begin() + 40), ": OpenEXR header: "},
        {"pixels.exr", std::vector<uint8_t>(exr.begin(), exr.end() - 20),
         ": OpenEXR: scanline block 1 at offset 361 lies outside the file (373 bytes)"},
        {"table.exr", std::vector<uint8_t>(exr.begin(), exr.begin() + 320),
         ": OpenEXR: offset table of 2 blocks runs past the end of the file (320 bytes)"},
        {"cut.png", std::vector<uint8_t>(png.begin(), png.begin() + 20),
         ": PLATFORM file check failed (PNG chunk 'IHDR' at offset 8 declares 13 bytes, more than the file holds)"},
        {"colour_type.png", badColourType, ": PLATFORM size failed ("},
        {"zlib.png", badZlib, ": PLATFORM copy failed ("},
        {"huge.png", hugePng, ": image size 39938x2 outside 1..32768"},
        {"cut.tif", std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0},
         ": PLATFORM decoder (unknown or unsupported image format) failed ("},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        writeBytes(path, c.bytes);
        // rfind with position 0 can match at the start and nowhere else, which makes this a
        // starts-with test.
        EXPECT_EQ(errorOf(path).rfind(path + c.prefix, 0), 0u) << c.name << ": " << errorOf(path);
    }
}

TEST(ReadImage, MissingAndUnreadableFiles) {
    TempDir dir;
    // One name for each reader: the message for a missing file must be the same whichever one is
    // chosen.
    for (const char* name : {"missing.pfm", "missing.ppm", "missing.hdr", "missing.exr", "missing.png"})
        EXPECT_EQ(errorOf(dir.file(name)), "cannot open " + dir.file(name));
    // A folder can be opened for reading on POSIX systems, so a successful open alone would not
    // reveal it; the reader has to look at the kind of file.
    std::filesystem::create_directory(dir.file("folder.exr"));
    EXPECT_EQ(errorOf(dir.file("folder.exr")),
              "cannot open " + dir.file("folder.exr") + ": not a regular file (a folder)");
}

// Every reader opens without blocking and reads regular files only: a FIFO nobody writes
// would hang an ordinary open, a device would be read up to the size limit.
TEST(ReadImage, FifosAndDevicesAreRefusedWithoutBlocking) {
    TempDir dir;
    ::alarm(60);  // a blocking open ends the test instead of hanging it
    // The names go through the five readers, with .tga as a second name for the platform decoder,
    // which accepts that format by extension because it has no signature.
    for (const char* name : {"pipe.pfm", "pipe.ppm", "pipe.hdr", "pipe.exr", "pipe.png", "pipe.tga"}) {
        // Opening a FIFO for reading normally waits until some process opens it for writing, and
        // none does here.
        ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0600), 0);
        EXPECT_EQ(errorOf(dir.file(name)), "cannot open " + dir.file(name) + ": not a regular file (a FIFO)");
    }
    ::alarm(0);
    // Without an extension these paths go to the platform reader. Both devices deliver bytes
    // without end, so no read would ever reach an end of file.
    EXPECT_EQ(errorOf("/dev/zero"), "cannot open /dev/zero: not a regular file (a character device)");
    EXPECT_EQ(errorOf("/dev/urandom"), "cannot open /dev/urandom: not a regular file (a character device)");
}

TEST(ReadImage, FilesAboveTheLimitAreRefusedUnread) {
    TempDir dir;
    const std::string huge = dir.file("huge.exr");
    { std::ofstream create(huge); }
    // The limit itself is 16 GiB = 17179869184 bytes, so this is the smallest refused size. The
    // content is all zeros and no OpenEXR file, so the message also shows that the size is checked
    // before the magic number.
    std::filesystem::resize_file(huge, kMaxImageFileBytes + 1);  // sparse: costs no disk
    EXPECT_EQ(errorOf(huge), huge + ": file larger than 16 GiB (17179869185 bytes)");
}

// Both ends of the range are allowed, and each side is checked by itself. The first argument
// serves as the prefix of the message; no such file exists.
TEST(CheckImageSize, Bounds) {
    EXPECT_NO_THROW(checkImageSize("a", 32768, 1, 32768));
    EXPECT_NO_THROW(checkImageSize("a", 1, 32768, 32768));
    EXPECT_THROW(checkImageSize("a", 32769, 1, 32768), Error);
    EXPECT_THROW(checkImageSize("a", 1, 0, 32768), Error);
    try {
        checkImageSize("img.png", 0, 5, 32768);
        // Reached when nothing was thrown; without it a missing exception would pass unnoticed.
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "img.png: image size 0x5 outside 1..32768");
    }
}

// The extension runs from the last dot of the last path component and is returned in lower case. A
// dot that starts the name does not count, so ".hidden" has none, and neither does "dir.d/name",
// whose dot belongs to the folder.
TEST(ImageExtension, FollowsThePathRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"Photo.PNG", ".png"}, {"x.EXR", ".exr"}, {"dir.d/name", ""}, {"noext", ""},           {".hidden", ""},
        {"a/.hidden", ""},     {"..", ""},        {".", ""},          {"a/b.tar.Pfm", ".pfm"}, {"a.b/c.ppm", ".ppm"}};
    for (const auto& [path, extension] : cases) EXPECT_EQ(imageExtension(path), extension) << path;
}

TEST(ReadImage, ChoosesTheReaderByExtension) {
    TempDir dir;
    const std::vector<uint8_t> png = stbFile("png", 1, 1, 3, {10, 20, 30});
    const std::vector<uint8_t> exr = exrFile(1, 1, {"B", "G", "R"}, {{0.5f}, {0.25f}, {2.0f}}, 0);
    // Inside the platform reader the content decides: PNG bytes are decoded under .jpg, without an
    // extension and in a hidden file.
    const std::pair<std::string, std::vector<uint8_t>> platform[] = {
        {"Photo.PNG", png}, {"photo.png", png}, {"noext", png}, {".hidden", png}, {"misnamed.jpg", png}};
    for (const auto& [name, bytes] : platform) {
        writeBytes(dir.file(name), bytes);
        EXPECT_EQ(readImage(dir.file(name), 32768).decoder, "PLATFORM") << name;
    }
    writeBytes(dir.file("x.EXR"), exr);
    // Upper case must reach the same reader as lower case.
    EXPECT_EQ(readImage(dir.file("x.EXR"), 32768).decoder, "EXR");
    // An OpenEXR file under a platform extension is not guessed at: the extension rules.
    writeBytes(dir.file("x.png"), exr);
    EXPECT_NE(errorOf(dir.file("x.png")).find("PLATFORM decoder (unknown"), std::string::npos);
}

// The sign of the scale gives the byte order: negative is little-endian, positive big-endian, and
// 0.0 is taken as little-endian. Its size is not applied, so "2.0" must give the same pixels as
// "1.0".
TEST(ReadPfm, ByteOrderScaleAndRows) {
    TempDir dir;
    // 1 x 2 file, bottom row stored first.
    const std::vector<float> samples = {0.25f, 0.5f, 0.75f, 1.5f, -2.0f, 1e-20f};
    struct Case {
        std::string scale;
        bool bigEndian;
    };
    for (const Case& c : {Case{"-1.0", false}, Case{"1.0", true}, Case{"0.0", false}, Case{"2.0", true}}) {
        const std::string path = dir.file("s.pfm");
        writeBytes(path, pfmFile("PF\n1 2\n" + c.scale + "\n", samples, c.bigEndian));
        const ImageF image = readPfm(path);
        ASSERT_EQ(image.width, 1u);
        ASSERT_EQ(image.height, 2u);
        // The rows come back top first, so the second stored triple leads. Negative and tiny
        // values survive unchanged, and alpha is filled with 1.
        EXPECT_EQ(image.pixels, (std::vector<float>{1.5f, -2.0f, 1e-20f, 1, 0.25f, 0.5f, 0.75f, 1})) << c.scale;
    }
    // Header fields may be separated by spaces as well as line feeds. "Pf" stores one sample per
    // pixel, which is copied to red, green and blue.
    writeBytes(dir.file("g.pfm"), pfmFile("Pf 2 1 -1\n", {3.0f, -4.0f}, false));
    EXPECT_EQ(readPfm(dir.file("g.pfm")).pixels, (std::vector<float>{3, 3, 3, 1, -4, -4, -4, 1}));
    const LoadedImage loaded = readImage(dir.file("g.pfm"), 32768);
    EXPECT_TRUE(loaded.isFloat);
    EXPECT_EQ(loaded.decoder, "PFM");
    // Just one of the two pixel arrays is filled, as isFloat tells.
    EXPECT_TRUE(loaded.rgba8.empty());
    EXPECT_EQ(loaded.rgba32f.size(), 8u);
}

TEST(ReadPnm, CommentsRescaleAndClamp) {
    TempDir dir;
    // Comments may stand between any two header fields, even behind a number on the same line.
    // After maxval a single whitespace byte ends the header; the six bytes that follow are the two
    // pixels.
    writeBytes(dir.file("c.ppm"), bytesOf("P6\n# w\n2 # h\n# more\n1\n# maxval\n255\n\x01\x02\x03\xfa\xfb\xfc"));
    const LoadedImage rgb = readImage(dir.file("c.ppm"), 32768);
    EXPECT_EQ(rgb.decoder, "PNM");
    EXPECT_FALSE(rgb.isFloat);
    EXPECT_EQ(rgb.rgba8, (std::vector<uint8_t>{1, 2, 3, 255, 250, 251, 252, 255}));

    // maxval 15: 15 -> 255, 7 -> 119; a sample above maxval (16, 255) is clamped, not wrapped.
    writeBytes(dir.file("g.pgm"), bytesOf("P5 4 1 15\n\x0f\x07\x10\xff"));
    const LoadedImage grey = readImage(dir.file("g.pgm"), 32768);
    EXPECT_EQ(grey.rgba8,
              (std::vector<uint8_t>{255, 255, 255, 255, 119, 119, 119, 255, 255, 255, 255, 255, 255, 255, 255, 255}));
    // A tenth digit starts the next field.
    writeBytes(dir.file("d.pgm"), bytesOf("P5 0000000011 255 \x05\x06"));
    // A field takes nine digits at most: "000000001" is the width 1, the remaining "1" is the
    // height, and 255 is maxval. One pixel needs one byte, and the spare byte after it is no
    // error.
    const LoadedImage digits = readImage(dir.file("d.pgm"), 32768);
    EXPECT_EQ(digits.width, 1u);
    EXPECT_EQ(digits.height, 1u);
}

// The line opens with 2, 2 and the width as two bytes, high byte first. A count above 128 repeats
// the next byte count - 128 times; a smaller one is followed by that many literal bytes. Each
// plane must add up to 8.
std::vector<uint8_t> rleScanline8() {
    // R: a run of 8 x 128; G: literal 1..8; B: run 4 x 0 + literal 4 bytes; E: run 8 x 136.
    std::vector<uint8_t> s = {2, 2, 0, 8,       128 + 8, 128, 8, 1, 2, 3, 4,       5,
                              6, 7, 8, 128 + 4, 0,       4,   9, 9, 9, 9, 128 + 8, 136};
    return s;
}

TEST(ReadHdr, FlatAndRunLengthScanlines) {
    TempDir dir;
    writeBytes(dir.file("flat.hdr"), hdrFile({"#?RGBE", "# comment", "EXPOSURE=1.0", "FORMAT=32-bit_rle_rgbe"},
                                             "-Y 2 +X 1", {128, 64, 0, 136, 200, 200, 200, 0}));
    // Exponent 136 means a factor of 2^(136 - 136) = 1, so the mantissas are the values. Exponent
    // 0 means black whatever the mantissas are, which is why 200, 200, 200 reads as 0.
    const LoadedImage flat = readImage(dir.file("flat.hdr"), 32768);
    EXPECT_EQ(flat.decoder, "RGBE");
    EXPECT_TRUE(flat.isFloat);
    EXPECT_EQ(flat.rgba32f, (std::vector<float>{128, 64, 0, 1, 0, 0, 0, 1}));

    // The .pic extension leads to the same reader, as .rgbe does further down.
    writeBytes(dir.file("rle.pic"), hdrFile({"#?RADIANCE"}, "-Y 1 +X 8", rleScanline8()));
    const LoadedImage rle = readImage(dir.file("rle.pic"), 32768);
    ASSERT_EQ(rle.rgba32f.size(), 32u);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(rle.rgba32f[x * 4 + 0], 128.0f);
        EXPECT_EQ(rle.rgba32f[x * 4 + 1], float(x + 1));
        // The blue plane mixes both kinds of packet: a run for the first four pixels, literals for
        // the rest.
        EXPECT_EQ(rle.rgba32f[x * 4 + 2], x < 4 ? 0.0f : 9.0f);
    }

    // Width 7 is always flat, even when the bytes look like the start of a run-length line.
    std::vector<uint8_t> seven = {2, 2, 0, 7};
    for (int i = 1; i < 7; ++i) seven.insert(seven.end(), {uint8_t(i), 0, 0, 137});
    writeBytes(dir.file("seven.rgbe"), hdrFile({"#?RADIANCE"}, "-Y 1 +X 7", seven));
    const LoadedImage flat7 = readImage(dir.file("seven.rgbe"), 32768);
    // The result lies below the smallest normal float, 2^-126, so it also shows that tiny values
    // are not flushed to zero.
    EXPECT_EQ(flat7.rgba32f[0], std::ldexp(1.0f, -128));  // pixel (2, 2, 0, 7): 2 x 2^(7 - 136)
    EXPECT_EQ(flat7.rgba32f[4], 2.0f);                    // pixel (1, 0, 0, 137)
}

// The smallest run-length encoded lines (runs of 127 in every plane) pass the size bound
// that refuses files too short for their scanlines.
TEST(ReadHdr, ShortestRunLengthLinesAreRead) {
    // Width 254 is two runs of 127, the longest a count byte can express (255 - 128). A line then
    // takes 4 + 4 planes x 2 runs x 2 bytes = 20 bytes instead of 1016 flat ones; a size bound
    // that expected more would refuse a valid file.
    std::vector<uint8_t> line = {2, 2, 0, 254};
    for (uint8_t value : {10, 20, 0, 136}) line.insert(line.end(), {128 + 127, value, 128 + 127, value});
    std::vector<uint8_t> data = line;
    data.insert(data.end(), line.begin(), line.end());
    TempDir dir;
    writeBytes(dir.file("runs.hdr"), hdrFile({"#?RADIANCE"}, "-Y 2 +X 254", data));
    const LoadedImage image = readImage(dir.file("runs.hdr"), 32768);
    ASSERT_EQ(image.rgba32f.size(), 254u * 2 * 4);
    EXPECT_EQ(image.rgba32f[0], 10.0f);
    EXPECT_EQ(image.rgba32f.back(), 1.0f);
    // Third from the end is the green value of the last pixel, so the second line was decoded in
    // full.
    EXPECT_EQ(image.rgba32f[image.rgba32f.size() - 3], 20.0f);
}

TEST(ReadHdr, AnOverlongHeaderLineIsCutAndIgnored) {
    TempDir dir;
    writeBytes(dir.file("long.hdr"),
               hdrFile({"#?RADIANCE", "#" + std::string(5000, 'c')}, "-Y 1 +X 1", {1, 2, 3, 136}));
    // What is left of the 5001-character line must be skipped up to its line feed, or it would be
    // taken for further header lines.
    EXPECT_EQ(readImage(dir.file("long.hdr"), 32768).rgba32f, (std::vector<float>{1, 2, 3, 1}));
}

TEST(ReadExr, ChannelsCompressionAndGrey) {
    TempDir dir;
    // In the order of the channel names, B, G, R, so the third plane is red and pixel 0 is (-1,
    // 0.25, 0.5).
    const std::vector<std::vector<float>> planes = {{0.5f, 1, 2, 4}, {0.25f, 0, 0, 0}, {-1, 3, 5, 7}};
    for (int compression : {TINYEXR_COMPRESSIONTYPE_NONE, TINYEXR_COMPRESSIONTYPE_ZIP, TINYEXR_COMPRESSIONTYPE_PIZ}) {
        writeBytes(dir.file("rgb.exr"), exrFile(2, 2, {"B", "G", "R"}, planes, compression));
        const LoadedImage image = readImage(dir.file("rgb.exr"), 32768);
        EXPECT_EQ(image.decoder, "EXR");
        ASSERT_EQ(image.rgba32f.size(), 16u) << compression;
        EXPECT_EQ(image.rgba32f[0], -1.0f);
        EXPECT_EQ(image.rgba32f[1], 0.25f);
        EXPECT_EQ(image.rgba32f[2], 0.5f);
        EXPECT_EQ(image.rgba32f[3], 1.0f);  // no A channel
        // Red of the fourth pixel, the last value of the third plane.
        EXPECT_EQ(image.rgba32f[12], 7.0f);
    }
    writeBytes(dir.file("grey.exr"), exrFile(2, 1, {"Y"}, {{0.5f, 2.0f}}, 0));
    // A lone Y channel is spread over red, green and blue.
    EXPECT_EQ(readImage(dir.file("grey.exr"), 32768).rgba32f, (std::vector<float>{0.5f, 0.5f, 0.5f, 1, 2, 2, 2, 1}));
    writeBytes(dir.file("big.exr"), exrFile(3, 1, {"B", "G", "R"}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0));
    // The limit in the message is the maxSide passed in, not a fixed number.
    EXPECT_EQ(errorOf(dir.file("big.exr"), 2), dir.file("big.exr") + ": image size 3x1 outside 1..2");
}

}  // namespace
}  // namespace quorin
