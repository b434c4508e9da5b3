/*
 * Feeds hand-built binary streams, with one thing wrong in them, to parseScene and compares the
 * complete text of the error it throws. StreamBuilder lays down the file header, a string table
 * and one chunk under test, then a commit; the small payload helpers fill that chunk so that
 * sizes, counts and offsets can be set independently of the bytes really present. The expected
 * numbers therefore depend on the exact layout the helpers produce, and a change to a helper moves
 * them. Two further tests cover instances that share array slices, which must parse, and streams
 * cut short at many lengths, which must parse or fail with the reader's own error.
 */
#include <gtest/gtest.h>

#include <functional>

#include "common/error.h"
#include "common/scene/qsn_reader.h"
#include "common/scene/qsn_writer.h"
#include "common/scene/tests/qsn_test_scenes.h"

namespace quorin {
namespace {

using testing::Bytes;
using testing::StreamBuilder;

// Returns the message of the Error that parsing throws, or an empty string when the stream parses.
// Other exception types are not caught, so they fail the calling test instead of passing as a
// reader error. The name "f.qsn" given here is the prefix that the expected messages start with.
std::string parseError(const std::vector<uint8_t>& bytes) {
    Scene s;
    try {
        parseScene(s, bytes.data(), bytes.size(), "f.qsn");
    } catch (const Error& e) {
        // The text is copied into the returned string before the exception object goes away.
        return e.what();
    }
    return "";
}

// Stream with header and an empty string table; the chunk under test starts at 192.
StreamBuilder withStrings() {
    StreamBuilder b;
    // The 64-byte file header is followed by a 64-byte chunk header and a short payload padded to
    // 64 bytes, which gives 64 + 64 + 64 = 192. The next chunk's payload then begins at 256.
    b.strings({""});
    return b;
}

// Wraps a payload into a stream that is complete apart from what the test made wrong. The count is
// written as given and is not derived from the payload, so a case can claim 0xFFFFFFFF elements
// over 8 bytes. Kind 0 carries data; the removal cases pass kind 1, where the payload is a list of
// 8-byte ids.
std::vector<uint8_t> oneChunk(const char tag[4], const Bytes& payload, uint32_t count = 1, uint16_t kind = 0,
                              uint64_t value = 0) {
    return withStrings().chunk(tag, payload, count, kind, value).commit().bytes;
}

// INST payload head: record bytes, material-id and transform totals, three offsets.
Bytes instHead(uint32_t r, uint64_t m, uint64_t x, uint64_t recAt, uint64_t matAt, uint64_t xfAt) {
    Bytes b;
    // The head takes 4 + 4 + 5 * 8 = 48 bytes, so an offset of 48 points right behind it. Offsets
    // count from the start of the payload, not of the file.
    b.u32(r).u32(0).u64(m).u64(x).u64(recAt).u64(matAt).u64(xfAt);
    return b;
}

// One TEXR record with pixel data described by the arguments.
Bytes texture(uint32_t format, uint32_t w, uint32_t h, uint64_t offset, uint64_t bytes) {
    Bytes b;
    // The first two words are the record size, 96, and padding; the record itself follows at 8,
    // which makes the payload 104 bytes. That is the "have 104" in the pixel range messages: pixel
    // data claimed at 128 lies past the end. The cases rely on 4 bytes a pixel for format 1 and 16
    // for format 2, hence 64 bytes for 2x2.
    b.u32(96).u32(0).u64(1).u32(0).u32(0).u32(1).u32(0).u32(0).u32(format).u32(w).u32(h);
    b.f32(1).f32(0).f32(0).f32(0).f32(1).f32(0).u64(0).u64(offset).u64(bytes).u32(0).u32(0);
    return b;
}

// A MESH head with one array descriptor.
Bytes mesh(uint64_t vertices, uint64_t triangles, uint32_t kind, uint64_t bytes) {
    Bytes b;
    b.u32(0).u32(0).u64(vertices).u64(triangles).u32(1).u32(0);
    // The 32-byte head and 24-byte descriptor end at 56, and padding brings the array to 64, the
    // offset the descriptor names. Sizes of 4096 and more get no data at all, so that a case can
    // claim 2^40 bytes without allocating them.
    b.u32(kind).u32(12).u64(64).u64(bytes).padTo(64).zeros(bytes < 4096 ? bytes : 0);
    return b;
}

// The stream is a function, so it is built only when its case runs; the label identifies the case
// in a failure report.
struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> stream;
    const char* message;
};

TEST(QsnReaderErrors, EveryMessage) {
    const std::string chunk = "f.qsn: chunk ";
    // Ordered from the file header through the chunk framing to the chunk types and removals. In
    // chunk messages "at 192" is the chunk's place in the file, while the ranges after it are
    // relative to its payload. The two overflow cases hit different multiplications: 2^63 * 3
    // already exceeds 64 bits, whereas 2^62 * 3 = 13835058055282163712 still fits and only the
    // following * 4 overflows.
    const Case cases[] = {
        {"63 bytes",
         [] {
             // One byte less than the header, the longest input that must be refused for its
             // length alone.
             auto b = StreamBuilder().bytes;
             b.resize(63);
             return b;
         },
         "f.qsn: not a .qsn file (shorter than the 64-byte header or bad magic)"},
        {"bad magic",
         [] {
             auto b = StreamBuilder().bytes;
             b[3] = '1';
             return b;
         },
         "f.qsn: not a .qsn file (shorter than the 64-byte header or bad magic)"},
        {"big-endian tag",
         [] {
             auto b = StreamBuilder().bytes;
             b[12] = 1;
             b[13] = 2;
             b[14] = 3;
             b[15] = 4;
             return b;
         },
         "f.qsn: bad endian tag (qsn files are little-endian)"},
        {"major 1", [] { return StreamBuilder(1, 0).bytes; },
         "f.qsn: qsn version 1.0 is newer than this reader (0.7); update quorin"},
        {"header size", [] { return StreamBuilder(0, 7, 32).bytes; }, "f.qsn: bad header size"},
        {"payload past the end",
         [] {
             auto b = withStrings().commit().bytes;
             // Offset 8 of a chunk header holds the payload size. The commit chunk has 320 - 256 =
             // 64 bytes behind its header, so 0x41 = 65 is too large by exactly one.
             b[192 + 8] = 0x41;
             return b;
         },
         "f.qsn: truncated or inconsistent sizes (need 65 bytes at 256, have 320)"},
        {"payload size near 2^64",
         [] {
             auto b = withStrings().commit().bytes;
             // Sets all eight size bytes, giving 2^64 - 1. Added to 256 this wraps round to 255,
             // which would look as if it fitted in 320, so the check must not rely on that sum.
             for (int i = 8; i < 16; ++i) b[192 + i] = 0xFF;
             return b;
         },
         "f.qsn: truncated or inconsistent sizes (need 18446744073709551615 bytes at 256, have 320)"},
        {"single range", [] { return oneChunk("STRT", Bytes().u32(0)); },
         "f.qsn: chunk STRT at 192: truncated or inconsistent sizes (need 4 bytes at 4, have 4)"},
        {"string bytes", [] { return oneChunk("STRT", Bytes().u32(0).u32(1).u32(100)); },
         "f.qsn: chunk STRT at 192: truncated or inconsistent sizes (need 100 bytes at 12, have 12)"},
        {"string count", [] { return oneChunk("STRT", Bytes().u32(0).u32(0xFFFFFFFF)); },
         "f.qsn: chunk STRT at 192: truncated or inconsistent sizes (4294967295 elements of 4 bytes "
         "at 8, have 8 bytes)"},
        {"string gap", [] { return StreamBuilder().strings({"x"}, 3).commit().bytes; },
         "f.qsn: chunk STRT at 64: STRT first index 3 leaves a gap (the table has 0 strings)"},
        {"texr record bytes", [] { return oneChunk("TEXR", Bytes().u32(15).u32(0).zeros(15)); },
         "f.qsn: chunk TEXR at 192: TEXR recordBytes 15 is too small"},
        {"texr count", [] { return oneChunk("TEXR", Bytes().u32(96).u32(0), 0xFFFFFFFF); },
         "f.qsn: chunk TEXR at 192: truncated or inconsistent sizes (4294967295 elements of 96 "
         "bytes at 8, have 8 bytes)"},
        {"texr format", [] { return oneChunk("TEXR", texture(3, 1, 1, 0, 0)); },
         "f.qsn: chunk TEXR at 192: texture 0 has an unknown pixel format 3"},
        {"texr size", [] { return oneChunk("TEXR", texture(1, 32769, 2, 0, 0)); },
         "f.qsn: chunk TEXR at 192: texture 0 size 32769x2 is out of range (1..32768)"},
        {"texr bytes", [] { return oneChunk("TEXR", texture(2, 2, 2, 128, 63)); },
         "f.qsn: chunk TEXR at 192: texture 0 has 63 data bytes, expected 64 for 2x2"},
        {"texr pixel range", [] { return oneChunk("TEXR", texture(2, 2, 2, 128, 64)); },
         "f.qsn: chunk TEXR at 192: truncated or inconsistent sizes (need 64 bytes at 128, have 104)"},
        {"texr pixel offset near 2^64", [] { return oneChunk("TEXR", texture(1, 1, 1, 0xFFFFFFFFFFFFFFFEull, 4)); },
         "f.qsn: chunk TEXR at 192: truncated or inconsistent sizes (need 4 bytes at "
         "18446744073709551614, have 104)"},
        {"texr bytes without format", [] { return oneChunk("TEXR", texture(0, 1, 1, 0, 4)); },
         "f.qsn: chunk TEXR at 192: texture 0 has 4 data bytes but no pixel format"},
        {"matl count", [] { return oneChunk("MATL", Bytes().zeros(24), 2); },
         "f.qsn: chunk MATL at 192: truncated or inconsistent sizes (2 elements of 24 bytes at 0, "
         "have 24 bytes)"},
        {"matl words", [] { return oneChunk("MATL", Bytes().u64(1).u32(0).u32(0).u32(0x40000000).u32(0)); },
         "f.qsn: chunk MATL at 192: truncated or inconsistent sizes (1073741824 elements of 4 bytes "
         "at 24, have 24 bytes)"},
        {"matl bindings", [] { return oneChunk("MATL", Bytes().u64(1).u32(0).u32(0).u32(0).u32(2).zeros(16)); },
         "f.qsn: chunk MATL at 192: truncated or inconsistent sizes (2 elements of 16 bytes at 24, "
         "have 40 bytes)"},
        {"mesh head", [] { return oneChunk("MESH", Bytes().zeros(31)); },
         "f.qsn: chunk MESH at 192: truncated or inconsistent sizes (need 32 bytes at 0, have 31)"},
        {"mesh descriptors", [] { return oneChunk("MESH", Bytes().zeros(24).u32(1000).u32(0)); },
         "f.qsn: chunk MESH at 192: truncated or inconsistent sizes (1000 elements of 24 bytes at "
         "32, have 32 bytes)"},
        {"mesh array range", [] { return oneChunk("MESH", mesh(1, 0, 1, 1ull << 40)); },
         "f.qsn: chunk MESH at 192: truncated or inconsistent sizes (need 1099511627776 bytes at 64, "
         "have 64)"},
        {"mesh array size", [] { return oneChunk("MESH", mesh(2, 0, 1, 12)); },
         "f.qsn: chunk MESH at 192: array kind 1 has 12 bytes, expected 24"},
        {"mesh overflow", [] { return oneChunk("MESH", mesh(1ull << 63, 0, 1, 12)); },
         "f.qsn: chunk MESH at 192: size overflow (9223372036854775808 x 3)"},
        {"mesh overflow in element size", [] { return oneChunk("MESH", mesh(1ull << 62, 0, 1, 12)); },
         "f.qsn: chunk MESH at 192: size overflow (13835058055282163712 x 4)"},
        {"mesh index array", [] { return oneChunk("MESH", mesh(0, 2, 7, 12)); },
         "f.qsn: chunk MESH at 192: array kind 7 has 12 bytes, expected 24"},
        {"inst head", [] { return oneChunk("INST", Bytes().zeros(40)); },
         "f.qsn: chunk INST at 192: truncated or inconsistent sizes (need 48 bytes at 0, have 40)"},
        {"inst material ids", [] { return oneChunk("INST", instHead(64, 1ull << 61, 0, 64, 64, 64)); },
         "f.qsn: chunk INST at 192: truncated or inconsistent sizes (2305843009213693952 elements of "
         "8 bytes at 64, have 48 bytes)"},
        {"inst transforms", [] { return oneChunk("INST", instHead(64, 0, 1, 48, 48, 48)); },
         "f.qsn: chunk INST at 192: truncated or inconsistent sizes (1 elements of 48 bytes at 48, "
         "have 48 bytes)"},
        {"inst record bytes", [] { return oneChunk("INST", instHead(8, 0, 0, 48, 48, 48), 1); },
         "f.qsn: chunk INST at 192: INST recordBytes 8 is too small"},
        {"inst records", [] { return oneChunk("INST", instHead(64, 0, 0, 48, 48, 48), 2); },
         "f.qsn: chunk INST at 192: truncated or inconsistent sizes (2 elements of 64 bytes at 48, "
         "have 48 bytes)"},
        {"inst slice",
         [] {
             Bytes p = instHead(64, 1, 0, 64, 128, 128);
             // The material slice starts at 0xFFFFFFFF and has 2 entries. In 32 bits the end would
             // wrap to 1, which is within the single material id stored, so the reader has to add
             // in a wider type to refuse it. The trailing zeros fill the record up to its declared
             // 64 bytes.
             p.padTo(64).u64(1).u64(1).u32(0).u32(0).u32(0xFFFFFFFF).u32(2).u32(0).u32(0).zeros(24);
             p.u64(0);
             return oneChunk("INST", p, 1);
         },
         "f.qsn: chunk INST at 192: instance record references past its arrays"},
        {"inst shared slices expand",
         [] {
             // 200 records that all reference the same 200 transforms: 1.9 MB from 17 KB.
             const uint32_t n = 200, x = 200;
             // Records of 40 bytes are used here, without the 24 spare bytes of the other cases.
             // The payload is 64 + 40 * 200 + 48 * 200 = 17664 bytes, and 64 times that is the
             // 1130496 in the message.
             Bytes p = instHead(40, 0, x, 64, 64, 64 + 40 * n);
             p.padTo(64);
             // The last two words are the transform slice, first 0 and count 200, the same for all
             // records. No slice is out of range, yet copying them would take 200 * 200 * 48 =
             // 1920000 bytes, so only the limit on the total can stop it.
             for (uint32_t i = 0; i < n; ++i) p.u64(i + 1).u64(1).u32(0).u32(0).u32(0).u32(0).u32(0).u32(x);
             p.zeros(48 * x);
             return oneChunk("INST", p, n);
         },
         "f.qsn: chunk INST at 192: instance records expand to more than 1130496 bytes of material ids "
         "and transforms (64 times the chunk)"},
        {"lght record bytes", [] { return oneChunk("LGHT", Bytes().u32(7).u32(0).zeros(7), 1); },
         "f.qsn: chunk LGHT at 192: LGHT recordBytes 7 is too small"},
        {"lght records", [] { return oneChunk("LGHT", Bytes().u32(128).u32(0).zeros(127), 1); },
         "f.qsn: chunk LGHT at 192: truncated or inconsistent sizes (1 elements of 128 bytes at 8, "
         "have 135 bytes)"},
        {"camr record", [] { return oneChunk("CAMR", Bytes().u32(100).zeros(50)); },
         "f.qsn: chunk CAMR at 192: truncated or inconsistent sizes (need 100 bytes at 0, have 54)"},
        {"envr empty", [] { return oneChunk("ENVR", Bytes()); },
         "f.qsn: chunk ENVR at 192: truncated or inconsistent sizes (need 4 bytes at 0, have 0)"},
        {"sett record", [] { return oneChunk("SETT", Bytes().u32(0xFFFFFFFF)); },
         "f.qsn: chunk SETT at 192: truncated or inconsistent sizes (need 4294967295 bytes at 0, have 4)"},
        {"colr record", [] { return oneChunk("COLR", Bytes().u32(24)); },
         "f.qsn: chunk COLR at 192: truncated or inconsistent sizes (need 24 bytes at 0, have 4)"},
        {"aovs record bytes", [] { return oneChunk("AOVS", Bytes().u32(3).u32(0).zeros(3), 1); },
         "f.qsn: chunk AOVS at 192: AOVS recordBytes 3 is too small"},
        {"aovs count", [] { return oneChunk("AOVS", Bytes().u32(16).u32(0).zeros(65 * 16), 65); },
         "f.qsn: chunk AOVS at 192: 65 AOVs (at most 64)"},
        {"aovs records", [] { return oneChunk("AOVS", Bytes().u32(16).u32(0).zeros(16), 2); },
         "f.qsn: chunk AOVS at 192: truncated or inconsistent sizes (2 elements of 16 bytes at 8, "
         "have 24 bytes)"},
        {"removal ids", [] { return oneChunk("MESH", Bytes().u64(1), 2, 1); },
         "f.qsn: chunk MESH at 192: truncated or inconsistent sizes (need 8 bytes at 8, have 8)"},
        {"removal with a huge count", [] { return oneChunk("INST", Bytes().u64(1).u64(2), 0xFFFFFFFF, 1); },
         "f.qsn: chunk INST at 192: truncated or inconsistent sizes (need 8 bytes at 16, have 16)"},
        {"removal of unknown kind is still checked", [] { return oneChunk("Q\x01Z\xff", Bytes(), 1, 1); },
         "f.qsn: chunk Q?Z? at 192: truncated or inconsistent sizes (need 8 bytes at 0, have 0)"},
    };
    // EXPECT_EQ lets the remaining cases run after a mismatch. A stream that parses by mistake
    // shows up as an empty string against the expected message.
    for (const Case& c : cases) EXPECT_EQ(parseError(c.stream()), c.message) << c.what;
}

TEST(QsnReaderErrors, InstancesMayShareSlices) {
    // Two instances placed by the same transform and material list: allowed, and copied.
    Bytes p = instHead(64, 1, 1, 64, 192, 256);
    p.padTo(64);
    // Both records carry the slices first 0, count 1, for materials and for transforms; only the
    // id differs.
    for (uint64_t id = 1; id <= 2; ++id) p.u64(id).u64(1).u32(0).u32(7).u32(0).u32(1).u32(0).u32(1).zeros(24);
    p.u64(9).padTo(256);
    // Twelve floats form a 3x4 matrix in row order, so the fourth, 3, is the x translation that is
    // checked at index 3 below.
    for (float v : {1.f, 0.f, 0.f, 3.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f}) p.f32(v);
    std::vector<uint8_t> bytes = oneChunk("INST", p, 2);
    Scene s;
    parseScene(s, bytes.data(), bytes.size(), "shared");
    // An ASSERT, because the lines below index the second instance. That one is examined since it
    // is the later user of the shared slices.
    ASSERT_EQ(s.instances.size(), 2u);
    EXPECT_EQ(s.instances[1].materialIds, std::vector<uint64_t>{9});
    ASSERT_EQ(s.instances[1].transforms.size(), 1u);
    EXPECT_EQ(s.instances[1].transforms[0][3], 3.0f);
}

TEST(QsnReaderErrors, TruncatedStreamsNeverCrash) {
    // Every prefix of a valid stream either parses or throws the reader's error.
    std::vector<uint8_t> bytes = serializeScene(testing::richScene(), kWholeScene);
    // A step of 7 has no factor in common with the 64-byte alignment, so over a long enough stream
    // the cuts fall at every position within a 64-byte block. The first round passes an empty
    // vector, whose data pointer may be null.
    for (size_t n = 0; n <= bytes.size(); n += 7) {
        // The copy holds only the bytes before the cut, so a read beyond it leaves the vector's
        // storage, where a memory checker can notice it, instead of finding the rest of the valid
        // stream.
        std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + n);
        std::string e = parseError(prefix);
        // An empty result means the prefix parsed, which is accepted; this test does not say which
        // lengths do.
        if (!e.empty()) {
            // rfind with position 0 can match only at the start, so this tests for the prefix
            // without searching the whole message.
            EXPECT_EQ(e.rfind("f.qsn: ", 0), 0u) << n;
        }
    }
}

}  // namespace
}  // namespace quorin
