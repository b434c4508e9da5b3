/*
 * Pins the bytes the scene writer produces, for whole scenes, partial streams and deltas. Some
 * tests compare complete streams with expected bytes; others use chunksOf to split a stream into
 * its chunks and then read single fields at numeric offsets. Offsets in the tests count either
 * from the start of the stream or from the start of a chunk's payload, which lies 64 bytes after
 * its header. The last tests look at how the output is produced: its allocation, and the pieces
 * handed to a watcher while it is written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "common/scene/qsn_format.h"
#include "common/scene/qsn_reader.h"
#include "common/scene/qsn_writer.h"
#include "common/scene/tests/qsn_test_scenes.h"

namespace quorin {
namespace {

using qsn::load;

// The fields of one chunk header plus where it was found. offset is the position of the header, so
// the data starts at offset + 64; payload is a length in bytes without the padding.
struct ChunkAt {
    std::string tag;
    uint16_t version, kind;
    uint64_t offset, payload, value;
    uint32_t count;
};

// Walks a well-formed stream's chunks.
std::vector<ChunkAt> chunksOf(const std::vector<uint8_t>& s) {
    std::vector<ChunkAt> out;
    // Starts behind a 64-byte file header, so it does not suit streams with a larger one. The loop
    // ends when no complete chunk header is left.
    for (uint64_t c = 64; c + 64 <= s.size();) {
        const uint8_t* h = s.data() + c;
        // Header layout: tag at 0, version at 4, kind at 6, payload length at 8, value at 16,
        // count at 24.
        ChunkAt k{std::string(reinterpret_cast<const char*>(h), 4),
                  load<uint16_t>(h + 4),
                  load<uint16_t>(h + 6),
                  c,
                  load<uint64_t>(h + 8),
                  load<uint64_t>(h + 16),
                  load<uint32_t>(h + 24)};
        out.push_back(k);
        // Steps over header, payload and padding. In the default scene STRT sits at 64 with 12
        // bytes of payload, so 64 + 64 + 12 = 140 rounds up to 192, where COLR begins.
        c = qsn::alignUp(c + 64 + k.payload);
    }
    return out;
}

// Joins the tags with single spaces in stream order, so one string comparison checks which chunks
// exist, how many and in what order.
std::string tagsOf(const std::vector<uint8_t>& s) {
    std::string tags;
    for (const ChunkAt& c : chunksOf(s)) tags += (tags.empty() ? "" : " ") + c.tag;
    return tags;
}

TEST(QsnWriter, DefaultSceneGoldenBytes) {
    uint64_t cmit = 0;
    std::vector<uint8_t> bytes = serializeScene(Scene{}, kWholeScene, &cmit);
    // 64 bytes of file header and three chunks, each a 64-byte header with a payload padded to 64:
    // 64 + 3 * 128 = 448.
    ASSERT_EQ(bytes.size(), 448u);
    // The optional third argument receives the offset of the CMIT chunk's header, here the last
    // 128 bytes of the stream.
    EXPECT_EQ(cmit, 320u);
    const uint8_t head[16] = {0x51, 0x53, 0x4E, 0x30, 0x00, 0x00, 0x07, 0x00,
                              0x40, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(bytes.data(), head, 16), 0);
    EXPECT_EQ(load<double>(&bytes[16]), 1.0);

    // Every byte, chunk by chunk.
    std::vector<uint8_t> expected(448, 0);
    std::memcpy(expected.data(), head, 16);
    qsn::store<double>(&expected[16], 1.0);
    // Fills in tag, payload length and a count of 1. Version, kind and value keep their zeros,
    // which is what these three chunks should have.
    auto header = [&](size_t at, const char* tag, uint64_t payload) {
        std::memcpy(&expected[at], tag, 4);
        qsn::store<uint64_t>(&expected[at + 8], payload);
        qsn::store<uint32_t>(&expected[at + 24], 1);
    };
    // The 12 bytes are the first index, the number of strings and the length of the one empty
    // string.
    header(64, "STRT", 12);
    qsn::store<uint32_t>(&expected[128 + 4], 1);  // first 0, one string of length 0
    // The chunk header is at 192, so its record starts at 256 with its own size, and the 1.0 at 12
    // is nitsPerUnit.
    header(192, "COLR", 24);
    qsn::store<uint32_t>(&expected[256], 24);
    qsn::store<float>(&expected[256 + 12], 1.0f);
    header(320, "CMIT", 24);
    qsn::store<uint32_t>(&expected[384], 24);
    EXPECT_EQ(bytes, expected);
}

// Reads the stored file instead of calling the writer, so the offset test does not depend on what
// the writer does now.
std::vector<uint8_t> goldenRichScene() {
    const FileBytes bytes = readFileBytes(testing::goldenRichScenePath());
    return {bytes.begin(), bytes.end()};
}

TEST(QsnWriter, RichSceneGoldenBytes) {
    const std::vector<uint8_t> bytes = serializeScene(testing::richScene(), kWholeScene);
    const std::vector<uint8_t> golden = goldenRichScene();
    ASSERT_EQ(bytes.size(), golden.size());
    // Goes byte by byte so that a failure names the first differing position. The size check
    // before it keeps the index inside both arrays.
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], golden[i]) << "first difference at byte " << i;
}

// Field offsets of every record kind, spelled out as numbers so that they are stated apart from
// the code that reads and writes them: {chunk tag, which chunk of that tag, payload offset, value}.
TEST(QsnWriter, RichSceneFieldsSitAtTheirOffsets) {
    // Tells the loop below how many bytes to read at the offset and how to interpret them.
    enum Type { U32, U64, F32, F64 };
    // nth counts chunks with the same tag from 0, which matters for MESH, where each mesh has its
    // own chunk. at is relative to the payload, not to the chunk header.
    struct Field {
        const char* tag;
        int nth;
        uint64_t at;
        Type type;
        // A double holds any 32-bit integer or float exactly, so 0xDEADBEEF and 0.8f survive the
        // cast back. A U64 entry must stay within 2^53 for the same to be true.
        double value;
    };
    // clang-format off
    const Field fields[] = {
        // TEXR: record size, then records from 8; record 1 starts at 8 + 96.
        {"TEXR", 0, 0, U32, 96}, {"TEXR", 0, 8 + 0, U64, 10}, {"TEXR", 0, 8 + 16, U32, 2},
        {"TEXR", 0, 8 + 20, U32, 1}, {"TEXR", 0, 8 + 24, U32, 5}, {"TEXR", 0, 8 + 40, F32, 2},
        {"TEXR", 0, 8 + 44, F32, 0.5}, {"TEXR", 0, 8 + 60, F32, 0.75}, {"TEXR", 0, 8 + 64, U64, 77},
        {"TEXR", 0, 8 + 80, U64, 0}, {"TEXR", 0, 104 + 0, U64, 11}, {"TEXR", 0, 104 + 28, U32, 1},
        {"TEXR", 0, 104 + 32, U32, 3}, {"TEXR", 0, 104 + 36, U32, 2}, {"TEXR", 0, 104 + 80, U64, 24},
        // MATL: head (id, name, reserved word, word count, binding count), 60 words, bindings.
        {"MATL", 0, 0, U64, 20}, {"MATL", 0, 8, U32, 2}, {"MATL", 0, 12, U32, 3}, {"MATL", 0, 16, U32, 60},
        {"MATL", 0, 20, U32, 2}, {"MATL", 0, 24 + 4 * 1, F32, 0.8f}, {"MATL", 0, 24 + 4 * 19, F32, 0.5},
        {"MATL", 0, 24 + 4 * 50, F32, 7}, {"MATL", 0, 24 + 4 * 59, F32, 0.002f},
        {"MATL", 0, 264 + 0, U32, 1}, {"MATL", 0, 264 + 8, U64, 11}, {"MATL", 0, 280 + 0, U32, 33},
        {"MATL", 0, 280 + 4, U32, 0x100}, {"MATL", 0, 280 + 8, U64, 10}, {"MATL", 0, 296, U64, 21},
        // MESH: name, vertex and triangle counts, array count, then 24-byte array descriptors.
        {"MESH", 0, 0, U32, 1}, {"MESH", 0, 8, U64, 4}, {"MESH", 0, 16, U64, 2}, {"MESH", 0, 24, U32, 7},
        {"MESH", 0, 32 + 0, U32, 1}, {"MESH", 0, 32 + 4, U32, 12}, {"MESH", 0, 32 + 16, U64, 48},
        {"MESH", 1, 8, U64, 3}, {"MESH", 1, 16, U64, 1}, {"MESH", 1, 24, U32, 2},
        // INST: head (record size, array sizes, where records, material ids and transforms start).
        {"INST", 0, 0, U32, 64}, {"INST", 0, 8, U64, 3}, {"INST", 0, 16, U64, 4}, {"INST", 0, 24, U64, 64},
        {"INST", 0, 32, U64, 192}, {"INST", 0, 40, U64, 256}, {"INST", 0, 64 + 0, U64, 40},
        {"INST", 0, 64 + 8, U64, 30}, {"INST", 0, 64 + 16, U32, 3}, {"INST", 0, 64 + 20, U32, 5},
        {"INST", 0, 64 + 28, U32, 2}, {"INST", 0, 64 + 36, U32, 3}, {"INST", 0, 64 + 40, U64, 1234},
        {"INST", 0, 64 + 48, U32, 9}, {"INST", 0, 64 + 56, U32, 5}, {"INST", 0, 64 + 60, U32, 0xDEADBEEF},
        {"INST", 0, 128 + 24, U32, 2}, {"INST", 0, 128 + 32, U32, 3}, {"INST", 0, 192 + 8, U64, 21},
        {"INST", 0, 256 + 48 + 12, F32, 2},
        // LGHT: record size, then 128-byte records from 8.
        {"LGHT", 0, 0, U32, 128}, {"LGHT", 0, 8 + 0, U64, 50}, {"LGHT", 0, 8 + 16, U32, 3},
        {"LGHT", 0, 8 + 20, U32, 3}, {"LGHT", 0, 8 + 24 + 12, F32, 1.5}, {"LGHT", 0, 8 + 72, F32, 2},
        {"LGHT", 0, 8 + 76, F32, 0.5}, {"LGHT", 0, 8 + 84, F32, 0.9f}, {"LGHT", 0, 8 + 92, F32, 25},
        {"LGHT", 0, 8 + 96, U64, 8}, {"LGHT", 0, 8 + 112, F32, 5600}, {"LGHT", 0, 8 + 116, U32, 3},
        {"LGHT", 0, 136 + 12, U32, 1},
        // Single records begin with their own size.
        {"CAMR", 0, 0, U32, 100}, {"CAMR", 0, 4 + 44, F32, 5}, {"CAMR", 0, 52, F32, 0.6f},
        {"CAMR", 0, 56, U32, 1}, {"CAMR", 0, 60, U32, 42}, {"CAMR", 0, 96, F32, 1.25},
        {"ENVR", 0, 0, U32, 40}, {"ENVR", 0, 4, U32, 2}, {"ENVR", 0, 12, F32, 0.6f}, {"ENVR", 0, 20, F32, 2},
        {"ENVR", 0, 24, U64, 12}, {"ENVR", 0, 32, F32, 0.3f}, {"ENVR", 0, 36, U32, 0},
        {"SETT", 0, 0, U32, 68}, {"SETT", 0, 4, U32, 320}, {"SETT", 0, 8, U32, 240}, {"SETT", 0, 12, U32, 16},
        {"SETT", 0, 16, U32, 8}, {"SETT", 0, 20, U32, 2}, {"SETT", 0, 24, U32, 99}, {"SETT", 0, 28, F32, 4},
        {"SETT", 0, 32, U32, 1}, {"SETT", 0, 36, U32, 2}, {"SETT", 0, 40, F32, 0.01f}, {"SETT", 0, 44, F32, 30},
        {"SETT", 0, 48, U32, 10}, {"SETT", 0, 52, U32, 20}, {"SETT", 0, 56, U32, 300}, {"SETT", 0, 60, U32, 200},
        {"SETT", 0, 64, F32, 0.5},
        {"AOVS", 0, 0, U32, 16}, {"AOVS", 0, 8 + 16 + 0, U32, 7}, {"AOVS", 0, 8 + 16 + 8, U32, 3},
        {"AOVS", 0, 8 + 16 + 12, U32, 9},
        {"COLR", 0, 0, U32, 24}, {"COLR", 0, 4, U32, 1}, {"COLR", 0, 12, F32, 100},
        {"CMIT", 0, 0, U32, 24}, {"CMIT", 0, 4, U32, 12}, {"CMIT", 0, 8, F64, 0.5},
    };
    // clang-format on
    const std::vector<uint8_t> bytes = goldenRichScene();
    const std::vector<ChunkAt> chunks = chunksOf(bytes);
    for (const Field& f : fields) {
        SCOPED_TRACE(std::string(f.tag) + " #" + std::to_string(f.nth) + " at " + std::to_string(f.at));
        // Goes up only when the tag matches, because && evaluates seen++ last. For {"MESH", 1} the
        // first mesh chunk takes 0 and the second is chosen.
        int seen = 0;
        const ChunkAt* chunk = nullptr;
        for (const ChunkAt& c : chunks)
            if (c.tag == f.tag && seen++ == f.nth) chunk = &c;
        ASSERT_NE(chunk, nullptr);
        // Makes sure the whole field lies inside the payload before it is read, so a wrong table
        // entry fails here and does not pick up padding or the next chunk.
        ASSERT_LE(f.at + (f.type == U64 || f.type == F64 ? 8 : 4), chunk->payload);
        const uint8_t* p = bytes.data() + chunk->offset + 64 + f.at;
        switch (f.type) {
        case U32: EXPECT_EQ(load<uint32_t>(p), uint32_t(f.value)); break;
        case U64: EXPECT_EQ(load<uint64_t>(p), uint64_t(f.value)); break;
        case F32: EXPECT_EQ(load<float>(p), float(f.value)); break;
        case F64: EXPECT_EQ(load<double>(p), f.value); break;
        }
    }
}

TEST(QsnWriter, StreamParts) {
    Scene s;
    // Even with no parts chosen the stream has a header, a string table and a commit: 64 + 128 +
    // 128 = 320.
    EXPECT_EQ(serializeScene(s, 0).size(), 320u);
    EXPECT_EQ(tagsOf(serializeScene(s, 0)), "STRT CMIT");
    s.hasCamera = s.hasSettings = true;
    // The camera and settings appear because their flags are set, though the values are defaults.
    // The list of AOVs is empty, so there is no AOVS chunk.
    EXPECT_EQ(tagsOf(serializeScene(s, kJobStream)), "STRT CAMR SETT CMIT");

    Scene rich = testing::richScene();
    // The two meshes get a chunk each, while two or more textures, materials, instances or lights
    // share one.
    EXPECT_EQ(tagsOf(serializeScene(rich, kWholeScene)),
              "STRT TEXR MATL MESH MESH INST LGHT CAMR ENVR SETT AOVS COLR CMIT");
    // Environment and colour belong to the scene stream, camera, settings and AOVs to the job
    // stream; string table and commit are in both.
    EXPECT_EQ(tagsOf(serializeScene(rich, kSceneStream)), "STRT TEXR MATL MESH MESH INST LGHT ENVR COLR CMIT");
    EXPECT_EQ(tagsOf(serializeScene(rich, kJobStream)), "STRT CAMR SETT AOVS CMIT");
}

TEST(QsnWriter, ChunkHeadersAndAlignment) {
    std::vector<uint8_t> s = serializeScene(testing::richScene(), kWholeScene);
    for (const ChunkAt& c : chunksOf(s)) {
        EXPECT_EQ(c.offset % 64, 0u) << c.tag;
        // A chunk's layout version is separate from the file's minor version. A layout change that
        // raises one must be matched here.
        uint16_t version = c.tag == "TEXR" ? 1 : c.tag == "MATL" ? 2 : c.tag == "AOVS" ? 1 : 0;
        EXPECT_EQ(c.version, version) << c.tag;
        EXPECT_EQ(c.kind, 0u) << c.tag;
        // A MESH chunk carries the mesh id in the header's value field, since its payload does not
        // repeat it at the start; the other kinds leave the value at 0.
        if (c.tag == "MESH") EXPECT_TRUE(c.value == 30 || c.value == 31);
        else EXPECT_EQ(c.value, 0u) << c.tag;
    }
    EXPECT_EQ(s.size() % 64, 0u);

    // A 64-byte payload gets no padding: the next chunk follows at once.
    std::vector<uint8_t> stream;
    writeChunk(stream, "XXXX", 0, 0, 0, std::vector<uint8_t>(64, 1), 0);
    EXPECT_EQ(stream.size(), 128u);
    // One byte more than 64 pads the payload to 128, so this chunk adds 64 + 128 and the stream
    // grows from 128 to 320.
    writeChunk(stream, "XXXX", 0, 0, 0, std::vector<uint8_t>(65, 1), 0);
    EXPECT_EQ(stream.size(), 128u + 64 + 128);
}

TEST(QsnWriter, StringTableSharesTextsInFixedOrder) {
    StringTable st;
    EXPECT_EQ(internString(st, ""), 0u);
    EXPECT_EQ(internString(st, "a"), 1u);
    EXPECT_EQ(internString(st, "b"), 2u);
    // Asking for a known text returns its old index and adds nothing, so the table still has three
    // entries afterwards.
    EXPECT_EQ(internString(st, "a"), 1u);
    EXPECT_EQ(st.strings.size(), 3u);

    Scene s = testing::richScene();
    std::vector<uint8_t> bytes = serializeScene(s, kWholeScene);
    // Mesh names come first; the material "red" reuses the mesh "red" entry.
    const uint8_t* strt = bytes.data() + 128;
    EXPECT_EQ(load<uint32_t>(strt), 0u);
    uint32_t count = load<uint32_t>(strt + 4);
    std::vector<std::string> strings;
    // Entries follow each other without padding, so they need not be aligned: "" is at 8, "quad"
    // at 12, "red" at 20 and "floor" at 27.
    uint64_t at = 8;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t n = load<uint32_t>(strt + at);
        strings.emplace_back(reinterpret_cast<const char*>(strt + at + 4), n);
        at += 4 + n;
    }
    ASSERT_GE(strings.size(), 4u);
    EXPECT_EQ(strings[0], "");
    EXPECT_EQ(strings[1], "quad");
    EXPECT_EQ(strings[2], "red");
    // This is an instance name. It comes ahead of texture names such as "wood" although the TEXR
    // chunk is written first, so the order of names is not the order of chunks.
    EXPECT_EQ(strings[3], "floor");
    EXPECT_EQ(std::count(strings.begin(), strings.end(), "red"), 1);
}

TEST(QsnWriter, AppendAlignedPads) {
    std::vector<uint8_t> p(5, 1);
    uint8_t data[3] = {7, 8, 9};
    // Five bytes are first padded with zeros to 64, then the data is added. The return value is
    // where the data starts, which descriptors can store as an offset.
    EXPECT_EQ(appendAligned(p, data, 3), 64u);
    EXPECT_EQ(p.size(), 67u);
    EXPECT_EQ(p[5], 0);
    EXPECT_EQ(p[64], 7);
    // An append without data still returns the next aligned offset: 67 rounds up to 128.
    EXPECT_EQ(appendAligned(p, nullptr, 0), 128u);
}

TEST(QsnWriter, TextureWithoutFormatWritesNoPixels) {
    Scene s;
    Texture t;
    t.id = 1;
    t.path = "x.png";
    t.pixels.assign(100, 1);  // ignored: no pixel format
    s.textures.push_back(t);
    std::vector<uint8_t> bytes = serializeScene(s, kSceneStream);
    for (const ChunkAt& c : chunksOf(bytes)) {
        if (c.tag != "TEXR") continue;
        EXPECT_EQ(c.payload, 8u + 96);
        // Skips the 64-byte chunk header and the 8 bytes before the first record.
        const uint8_t* r = bytes.data() + c.offset + 64 + 8;
        EXPECT_EQ(load<uint64_t>(r + 72), 0u);
        // Offset 80 is the pixel byte count, which the offset test above finds as 24 for the
        // embedded 3 by 2 texture.
        EXPECT_EQ(load<uint64_t>(r + 80), 0u);
    }
}

// Optional arrays are left out when empty, but positions and indices are described even at zero
// length, so those two descriptors can be counted on.
TEST(QsnWriter, EmptyMeshStillHasPositionAndIndexArrays) {
    Scene s;
    Mesh m;
    m.id = 3;
    s.meshes.push_back(m);
    std::vector<uint8_t> bytes = serializeScene(s, kSceneStream);
    auto chunks = chunksOf(bytes);
    // Index 0 is the string table, so the mesh is the second chunk.
    ASSERT_EQ(chunks[1].tag, "MESH");
    const uint8_t* p = bytes.data() + chunks[1].offset + 64;
    ASSERT_EQ(load<uint32_t>(p + 24), 2u);
    EXPECT_EQ(load<uint32_t>(p + 32), 1u);       // positions
    EXPECT_EQ(load<uint64_t>(p + 32 + 16), 0u);  // 0 bytes
    // Descriptors are 24 bytes and begin at 32, so the second one is at 56. Each starts with a
    // number for the kind of array and has its byte length at 16.
    EXPECT_EQ(load<uint32_t>(p + 56), 7u);       // indices
    EXPECT_EQ(load<uint64_t>(p + 56 + 16), 0u);
}

// The instances of a chunk share one array of material ids and one of transforms, and each record
// stores its first index and count. An error in the running index shows only from the second
// record on.
TEST(QsnWriter, InstanceArraysRunOn) {
    Scene s;
    Instance a, b;
    a.id = 1;
    a.transforms.assign(3, kIdentityTransform);
    a.materialIds = {4, 5};
    b.id = 2;
    b.materialIds = {6};
    s.instances = {a, b};
    std::vector<uint8_t> bytes = serializeScene(s, kSceneStream);
    auto chunks = chunksOf(bytes);
    ASSERT_EQ(chunks[1].tag, "INST");
    const uint8_t* p = bytes.data() + chunks[1].offset + 64;
    EXPECT_EQ(load<uint32_t>(p), 64u);
    EXPECT_EQ(load<uint64_t>(p + 8), 3u);   // material ids in all
    // Three from a and one from b, which was given none here and still has the transform a new
    // Instance starts with.
    EXPECT_EQ(load<uint64_t>(p + 16), 4u);  // transforms in all
    EXPECT_EQ(load<uint64_t>(p + 24), 64u);
    const uint8_t* rb = p + 64 + 64;  // second record
    // a used material ids 0 and 1 and transforms 0 to 2, so b starts at 2 and 3, with one of each.
    EXPECT_EQ(load<uint32_t>(rb + 24), 2u);
    EXPECT_EQ(load<uint32_t>(rb + 28), 1u);
    EXPECT_EQ(load<uint32_t>(rb + 32), 3u);
    EXPECT_EQ(load<uint32_t>(rb + 36), 1u);
    // Both shared arrays start on a 64-byte boundary measured from the payload, which itself is
    // aligned in the stream.
    EXPECT_EQ(load<uint64_t>(p + 32) % 64, 0u);
    EXPECT_EQ(load<uint64_t>(p + 40) % 64, 0u);
}

TEST(QsnWriter, EmptyDelta) {
    SceneDelta d;
    d.time = 2.5;
    d.frame = 7;
    // Eight different bytes, so a truncated value or swapped halves would be noticed.
    d.commitValue = 0x1122334455667788ull;
    std::vector<uint8_t> bytes = serializeDelta(d);
    EXPECT_EQ(tagsOf(bytes), "STRT CMIT");
    // The file header has scale at 16, time at 24 and frame at 32; time and frame are written
    // again in the commit record checked below.
    EXPECT_EQ(load<double>(&bytes[16]), 1.0);
    EXPECT_EQ(load<double>(&bytes[24]), 2.5);
    EXPECT_EQ(load<uint32_t>(&bytes[32]), 7u);
    // The string table chunk takes 64 to 191, so the CMIT header is at 192 and its record 64 bytes
    // later.
    const uint8_t* cmit = bytes.data() + 192 + 64;
    EXPECT_EQ(load<uint32_t>(cmit), 24u);
    EXPECT_EQ(load<uint32_t>(cmit + 4), 7u);
    EXPECT_EQ(load<double>(cmit + 8), 2.5);
    EXPECT_EQ(load<uint64_t>(cmit + 16), 0x1122334455667788ull);
}

TEST(QsnWriter, DeltaChunkOrder) {
    Scene s = testing::richScene();
    SceneDelta d;
    d.meshes = {&s.meshes[0]};
    d.instances = {&s.instances[0]};
    d.materials = {&s.materials[0]};
    d.textures = {&s.textures[0]};
    d.lights = {&s.lights[0]};
    d.environment = &s.environment;
    d.colour = &s.colour;
    d.removedMeshes = {1};
    d.removedInstances = {2};
    d.removedMaterials = {3};
    d.removedTextures = {4};
    d.removedLights = {5, 6};
    std::vector<uint8_t> bytes = serializeDelta(d);
    // Removals come first, which lets an id be removed and sent again in one delta. They run from
    // user to used, INST before MATL and MESH, MATL before TEXR; the records then go the other
    // way, with textures ahead of materials and meshes ahead of instances.
    EXPECT_EQ(tagsOf(bytes), "STRT INST LGHT MATL TEXR MESH TEXR MATL MESH INST LGHT ENVR COLR CMIT");
    auto chunks = chunksOf(bytes);
    // Chunk 2 is the light removal, after STRT and the INST removal. Kind 1 marks a removal, and
    // its payload is just the two 8-byte ids.
    EXPECT_EQ(chunks[2].kind, 1u);
    EXPECT_EQ(chunks[2].count, 2u);
    EXPECT_EQ(chunks[2].payload, 16u);
}

// The output is sized once, at its final length: the big arrays are copied once and the
// buffer never grows (which would copy everything again and briefly hold it twice).
TEST(QsnWriter, StreamsAreAllocatedAtTheirFinalSize) {
    Scene rich = testing::richScene();
    rich.textures[0].pixelFormat = kPixelFormatRgba8;  // an embedded texel block too
    rich.textures[0].width = rich.textures[0].height = 3;
    // 3 by 3 texels of 4 bytes each make 36.
    rich.textures[0].pixels.assign(36, 7);
    SceneDelta delta;
    delta.meshes = {&rich.meshes[0]};
    delta.textures = {&rich.textures[0]};
    delta.removedLights = {5, 6, 7};
    // The results initialize the members directly. Copying a vector would normally give the copy a
    // capacity equal to its size and hide any slack in the original.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"default scene", serializeScene(Scene{}, kWholeScene)},
        {"rich scene", serializeScene(rich, kWholeScene)},
        {"scene stream", serializeScene(rich, kSceneStream)},
        {"job stream", serializeScene(rich, kJobStream)},
        {"delta", serializeDelta(delta)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.bytes.capacity(), c.bytes.size()) << c.what;
}

// A watcher sees every byte of the stream once, in order, and each only once it is final:
// the ranges it is shown, put together, are the stream, and each range is already what the
// finished stream holds there. Meshes large enough to be shown piece by piece included.
TEST(QsnWriter, AWatcherSeesTheFinalStreamInOrder) {
    Scene large = testing::richScene();
    Mesh wide = large.meshes[0];
    wide.id = 77;
    // 150000 vertices of three floats are 1.8 MB for the positions alone, enough to be shown in
    // several pieces.
    wide.positions.assign(3 * 150000, 0.5f);
    wide.normals.assign(150000, 3u);
    // The copied UVs, tangents and triangle slots were sized for the small quad and would no
    // longer match the new vertex and triangle counts.
    for (auto& uv : wide.uvs) uv.clear();
    wide.tangents.clear();
    wide.indices.assign(3 * 200000, 1);
    wide.triSlots.clear();
    large.meshes.push_back(wide);
    const Scene scenes[] = {testing::richScene(), large};
    for (const Scene& s : scenes) {
        for (uint32_t parts : {kWholeScene, kSceneStream, kJobStream}) {
            std::vector<std::pair<size_t, std::vector<uint8_t>>> shown;  // where, what
            size_t seen = 0;
            std::vector<uint8_t> out;
            serializeScene(s, parts, out, [&](const uint8_t* bytes, size_t size) {
                // Keeps a copy of what was visible at the time. Comparing it with the finished
                // stream later reveals bytes that were changed after they had been shown.
                shown.emplace_back(seen, std::vector<uint8_t>(bytes, bytes + size));
                seen += size;
            });
            EXPECT_EQ(out, serializeScene(s, parts)) << parts;
            // Must stop the test on a mismatch, because the comparison below uses seen positions
            // as offsets into out.
            ASSERT_EQ(seen, out.size()) << parts;
            for (const auto& [at, bytes] : shown)
                EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.begin() + ptrdiff_t(at)))
                    << parts << " at " << at;
            // The job stream has no meshes and stays small, so pieces are expected only from the
            // other two. The address check works because s is a reference into scenes.
            if (&s == &scenes[1] && parts != kJobStream) {
                EXPECT_GT(shown.size(), 10u) << "large arrays come in pieces";
            }
        }
    }
}

}  // namespace
}  // namespace quorin
