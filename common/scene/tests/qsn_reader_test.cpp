/*
 * Checks what the scene reader makes of a byte stream: a stored golden file, streams from the
 * writer, and streams put together by hand with StreamBuilder and Bytes. The hand-built ones reach
 * cases such as short records, odd tags and a missing commit. Tests that call parseScene merge a
 * stream into a Scene they own, so they can apply several streams in turn and gather the change
 * list, while parseSceneBytes returns a new Scene and validates it too. Several tests serialize
 * the result again, because equal bytes also cover fields that no assertion names.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/error.h"
#include "common/log.h"
#include "common/scene/material_block.h"
#include "common/scene/qsn_reader.h"
#include "common/scene/qsn_writer.h"
#include "common/scene/tests/qsn_test_scenes.h"

namespace quorin {
namespace {

using testing::Bytes;
using testing::StreamBuilder;

// Goes through parseScene rather than parseSceneBytes, so a scene with dangling ids, such as
// instances without their meshes, can make the trip as well.
std::vector<uint8_t> roundTrip(const std::vector<uint8_t>& bytes) {
    Scene s;
    parseScene(s, bytes.data(), bytes.size(), "rt");
    return serializeScene(s, kWholeScene);
}

// Merges the bytes into s and returns the changes in the order the reader reports them. The
// caller's scene is modified, so a second call starts from the result of the first.
std::vector<SceneChange> changesOf(Scene& s, const std::vector<uint8_t>& bytes) {
    std::vector<SceneChange> changes;
    parseScene(s, bytes.data(), bytes.size(), "delta", nullptr, &changes);
    return changes;
}

// The removed flag is stored as a uint8_t between kind and id, so the brace list has to follow the
// member order of SceneChange.
SceneChange change(ChunkKind k, uint64_t id, bool removed = false) { return {k, uint8_t(removed), id}; }

// Lines logged while a test runs.
struct LogCapture {
    // The sink receives this as its user pointer, so the object must stay where it is while it is
    // installed. Create it before the call whose lines are wanted.
    LogCapture() {
        setLogSink([](const char* t, void* u) { static_cast<LogCapture*>(u)->lines.push_back(t); }, this);
    }
    // Uninstalls the sink before lines is destroyed; otherwise the next log call would write
    // through a dangling pointer.
    ~LogCapture() { setLogSink(nullptr, nullptr); }
    std::vector<std::string> lines;
};

// Reads the golden file, so the reader's offsets are pinned apart from the writer's.
TEST(QsnReader, RichSceneReadsBackEveryField) {
    // The in-memory scene supplies the expected arrays, while most scalars are written out as
    // literals, so a wrong edit to richScene() is noticed here too.
    const Scene in = testing::richScene();
    const FileBytes bytes = readFileBytes(testing::goldenRichScenePath());
    SceneFileInfo info;
    Scene out = parseSceneBytes(bytes.data(), bytes.size(), "rich", &info);
    EXPECT_EQ(info.major, 0u);
    EXPECT_EQ(info.minor, 7u);
    // One STRT, TEXR, MATL, INST, LGHT, CAMR, ENVR, SETT, AOVS, COLR and CMIT, plus a MESH chunk
    // for each of the two meshes, make 13.
    EXPECT_EQ(info.chunkCount, 13u);
    EXPECT_EQ(info.commitCount, 1u);
    EXPECT_EQ(info.skippedCount, 0u);
    EXPECT_EQ(info.byteSize, bytes.size());

    EXPECT_EQ(out.metresPerUnit, 0.01);
    EXPECT_EQ(out.frame, 12u);
    EXPECT_EQ(out.time, 0.5);
    ASSERT_EQ(out.textures.size(), 3u);
    const Texture& t = out.textures[0];
    EXPECT_EQ(t.name, "wood");
    EXPECT_EQ(t.path, "tex/wood.exr");
    EXPECT_EQ(t.colourSpace, 2u);
    EXPECT_EQ(t.colourSpaceName, "ACEScg");
    EXPECT_EQ(t.uvSet, 1u);
    EXPECT_EQ(t.wrap, 5u);
    EXPECT_EQ(t.uvTransform, in.textures[0].uvTransform);
    EXPECT_EQ(t.reservedId, 77u);
    EXPECT_EQ(out.textures[1].pixels, in.textures[1].pixels);
    EXPECT_EQ(out.textures[2].pixels, in.textures[2].pixels);
    EXPECT_EQ(out.textures[2].width, 2u);

    ASSERT_EQ(out.materials.size(), 2u);
    EXPECT_EQ(materialBlockWords(out.materials[0]), materialBlockWords(in.materials[0]));
    EXPECT_EQ(out.materials[0].reservedWord, 3u);
    ASSERT_EQ(out.materials[0].bindings.size(), 2u);
    EXPECT_EQ(out.materials[0].bindings[1].param, 33u);
    EXPECT_EQ(out.materials[0].bindings[1].flags, 0x100u);
    EXPECT_EQ(out.materials[0].bindings[1].textureId, 10u);
    EXPECT_EQ(out.materials[1].name, "quorin_default_grey");

    ASSERT_EQ(out.meshes.size(), 2u);
    const Mesh& m = out.meshes[0];
    EXPECT_EQ(m.id, 30u);
    EXPECT_EQ(m.positions, in.meshes[0].positions);
    EXPECT_EQ(m.normals, in.meshes[0].normals);
    EXPECT_EQ(m.uvs[0], in.meshes[0].uvs[0]);
    // Sets 0 and 3 are filled and set 1 is not, so arrays stored by order of arrival instead of by
    // set number would fail here.
    EXPECT_TRUE(m.uvs[1].empty());
    EXPECT_EQ(m.uvs[3], in.meshes[0].uvs[3]);
    EXPECT_EQ(m.tangents, in.meshes[0].tangents);
    EXPECT_EQ(m.indices, in.meshes[0].indices);
    EXPECT_EQ(m.triSlots, in.meshes[0].triSlots);
    EXPECT_EQ(out.meshes[1].name, "red");

    ASSERT_EQ(out.instances.size(), 2u);
    const Instance& a = out.instances[0];
    EXPECT_EQ(a.meshId, 30u);
    EXPECT_EQ(a.flags, 5u);
    EXPECT_EQ(a.transforms, in.instances[0].transforms);
    EXPECT_EQ(a.materialIds, in.instances[0].materialIds);
    EXPECT_EQ(a.reservedId, 1234u);
    EXPECT_EQ(a.reservedWord, 9u);
    EXPECT_EQ(a.userId, 5u);
    EXPECT_EQ(a.randomSeed, 0xDEADBEEFu);
    // A material id of 0 is kept as an entry. The list must not come back empty, because its
    // length is part of the data.
    EXPECT_EQ(out.instances[1].materialIds, std::vector<uint64_t>{0});

    ASSERT_EQ(out.lights.size(), 2u);
    const Light& l = out.lights[0];
    EXPECT_EQ(l.flags, 3u);
    EXPECT_EQ(l.transform, in.lights[0].transform);
    EXPECT_EQ(l.size, in.lights[0].size);
    EXPECT_EQ(l.colour, in.lights[0].colour);
    EXPECT_EQ(l.intensity, 25.0f);
    EXPECT_EQ(l.units, 3u);
    EXPECT_EQ(l.temperature, 5600.0f);
    EXPECT_EQ(l.reservedId, 8u);
    EXPECT_EQ(l.lightGroup, 3u);
    EXPECT_EQ(out.lights[1].type, 1u);

    EXPECT_TRUE(out.hasCamera);
    EXPECT_EQ(out.camera.transform, in.camera.transform);
    EXPECT_EQ(out.camera.fov, 0.6f);
    EXPECT_EQ(out.camera.fovIsVertical, 1u);
    EXPECT_EQ(out.camera.reserved, in.camera.reserved);
    EXPECT_EQ(out.camera.pixelAspect, 1.25f);
    EXPECT_TRUE(out.hasEnvironment);
    EXPECT_EQ(out.environment.type, 2u);
    EXPECT_EQ(out.environment.colour, in.environment.colour);
    EXPECT_EQ(out.environment.domeTexture, 12u);
    EXPECT_EQ(out.environment.rotation, 0.3f);
    EXPECT_EQ(out.environment.visibleToCamera, 0u);
    EXPECT_TRUE(out.hasSettings);
    const JobSettings& js = out.settings;
    // Compares nine adjacent 4-byte fields in one go, which relies on JobSettings keeping them
    // together in this order without padding.
    EXPECT_EQ(std::memcmp(&js.width, &in.settings.width, 9 * 4), 0);  // width .. domeSampling
    EXPECT_EQ(js.noiseThreshold, 0.01f);
    EXPECT_EQ(js.timeLimit, 30.0f);
    EXPECT_EQ(js.regionX0, 10u);
    EXPECT_EQ(js.regionY1, 200u);
    EXPECT_EQ(js.noiseScale, 0.5f);
    ASSERT_EQ(js.aovs.size(), 2u);
    EXPECT_EQ(js.aovs[1].type, 7u);
    EXPECT_EQ(js.aovs[1].name, "reserved_type_7");
    EXPECT_EQ(js.aovs[1].reserved0, 3u);
    EXPECT_EQ(js.aovs[1].reserved1, 9u);
    EXPECT_EQ(out.colour.builtinSpace, 1u);
    EXPECT_EQ(out.colour.ocioConfig, "/configs/studio.ocio");
    EXPECT_EQ(out.colour.renderingSpaceName, "ACEScg");
    EXPECT_EQ(out.colour.inputSpaceName, "sRGB");
    EXPECT_EQ(out.colour.nitsPerUnit, 100.0f);
}

// Compares bytes, not scenes: the second write can equal the first only if the reader keeps each
// written value and the record order.
TEST(QsnReader, WriteReadWriteIsByteIdenticalForEveryRecordKind) {
    Scene rich = testing::richScene();
    // The index printed on failure names the kind: 0 is the empty scene, 1 the rich one, then 2
    // textures, 3 materials, 4 meshes, 5 instances, 6 lights and 7 the single records.
    std::vector<Scene> scenes = {Scene{}, rich};
    // One scene per kind, so a fault in one kind cannot hide behind another.
    Scene only;
    only.textures = rich.textures;
    scenes.push_back(only);
    only = Scene{};
    only.materials = rich.materials;
    scenes.push_back(only);
    only = Scene{};
    only.meshes = rich.meshes;
    scenes.push_back(only);
    only = Scene{};
    only.instances = rich.instances;
    scenes.push_back(only);
    only = Scene{};
    only.lights = rich.lights;
    scenes.push_back(only);
    only = Scene{};
    only.hasCamera = only.hasEnvironment = only.hasSettings = true;
    only.camera = rich.camera;
    only.environment = rich.environment;
    only.settings = rich.settings;
    only.colour = rich.colour;
    scenes.push_back(only);
    for (size_t i = 0; i < scenes.size(); ++i) {
        std::vector<uint8_t> first = serializeScene(scenes[i], kWholeScene);
        EXPECT_EQ(roundTrip(first), first) << "scene " << i;
    }
    // Reserved words and odd floats survive bit for bit.
    Scene odd;
    Material m;
    m.id = 1;
    // Negative zero compares equal to 0.0f, so a lost sign bit shows up in the bytes but not in a
    // float comparison.
    m.reserved37 = -0.0f;
    // The four bytes are 0x7FC00001 in little-endian order. A NaN never equals itself, so only a
    // byte comparison can show that the payload survived.
    std::memcpy(&m.reserved56, "\x01\x00\xC0\x7F", 4);  // a NaN with payload
    odd.materials = {m};
    std::vector<uint8_t> first = serializeScene(odd, kWholeScene);
    EXPECT_EQ(roundTrip(first), first);
}

TEST(QsnReader, SceneStreamPlusJobStreamIsTheWholeScene) {
    Scene rich = testing::richScene();
    std::vector<uint8_t> whole = serializeScene(rich, kWholeScene);
    std::vector<uint8_t> scene = serializeScene(rich, kSceneStream);
    std::vector<uint8_t> job = serializeScene(rich, kJobStream);

    // Both streams go into the same Scene, so the second parse must leave alone the records it
    // does not carry.
    Scene merged;
    parseScene(merged, scene.data(), scene.size(), "scene");
    parseScene(merged, job.data(), job.size(), "job");
    EXPECT_EQ(serializeScene(merged, kWholeScene), whole);

    // One capture: the job stream without its header appended to the scene stream.
    std::vector<uint8_t> capture = scene;
    // The 64 bytes dropped are the job stream's file header. The scene stream ends on a 64-byte
    // boundary, so the appended chunks stay aligned. The capture now has two STRT and two CMIT
    // chunks, and the job's chunks must find their names in the second table.
    capture.insert(capture.end(), job.begin() + 64, job.end());
    Scene captured = parseSceneBytes(capture.data(), capture.size(), "scene + job");
    EXPECT_EQ(serializeScene(captured, kWholeScene), whole);
}

TEST(QsnReader, DeltaGivesExactChangeList) {
    Scene live = testing::richScene();
    // The edits are made on a second copy, so live can change only through the delta. SceneDelta
    // holds pointers into edits and added, which must therefore outlive serializeDelta.
    Scene edits = testing::richScene();
    edits.meshes[1].positions[0] = 0.5f;
    edits.materials[0].base_color = {0, 1, 0};
    edits.environment.intensity = 4.0f;
    Light added;
    added.id = 52;
    added.name = "rim";

    SceneDelta d;
    d.meshes = {&edits.meshes[1]};
    d.materials = {&edits.materials[0]};
    d.lights = {&edits.lights[0], &added};
    d.environment = &edits.environment;
    // Id 999 is not in the scene. Removing it is no error, and it still appears in the change
    // list.
    d.removedInstances = {41, 999};
    d.removedLights = {50};        // removed and re-sent: the re-sent record wins
    d.removedTextures = {11, 11};  // repeated id: removed once, listed twice
    d.frame = 3;
    d.time = 1.5;
    d.commitValue = 77;
    std::vector<uint8_t> bytes = serializeDelta(d);

    std::vector<SceneChange> changes = changesOf(live, bytes);
    // The list follows the stream, not the order in which d was filled: first the removals, then
    // the records that were sent. The environment has no id of its own and is reported with 0.
    const std::vector<SceneChange> expected = {
        change(ChunkKind::INST, 41, true), change(ChunkKind::INST, 999, true), change(ChunkKind::LGHT, 50, true),
        change(ChunkKind::TEXR, 11, true), change(ChunkKind::TEXR, 11, true),  change(ChunkKind::MATL, 20),
        change(ChunkKind::MESH, 31),       change(ChunkKind::LGHT, 50),        change(ChunkKind::LGHT, 52),
        change(ChunkKind::ENVR, 0),
    };
    EXPECT_EQ(changes, expected);

    ASSERT_EQ(live.instances.size(), 1u);
    EXPECT_EQ(live.instances[0].id, 40u);
    ASSERT_EQ(live.textures.size(), 2u);
    EXPECT_EQ(live.textures[1].id, 12u);
    ASSERT_EQ(live.lights.size(), 3u);  // 51 kept, 50 re-sent at the end, 52 added
    EXPECT_EQ(live.lights[0].id, 51u);
    EXPECT_EQ(live.lights[1].id, 50u);
    EXPECT_EQ(live.lights[2].name, "rim");
    EXPECT_EQ(live.meshes[1].positions[0], 0.5f);
    EXPECT_EQ(live.materials[0].base_color[1], 1.0f);
    EXPECT_EQ(live.environment.intensity, 4.0f);
    EXPECT_EQ(live.frame, 3u);
    EXPECT_EQ(live.time, 1.5);
    // The live scene started at 0.01. d sets no scale, and the 1.0 in the delta's header replaces
    // the old value.
    EXPECT_EQ(live.metresPerUnit, 1.0);
    // A delta carries no camera or settings: the job's values stay.
    EXPECT_EQ(live.settings.width, 320u);
    EXPECT_EQ(live.camera.fov, 0.6f);
}

TEST(QsnReader, ReadingTwiceUpsertsById) {
    std::vector<uint8_t> bytes = serializeScene(testing::richScene(), kWholeScene);
    Scene s;
    std::vector<SceneChange> first = changesOf(s, bytes);
    // The second read changes no value yet reports the same 16 entries: the list says what the
    // stream carried, not what differs from before.
    std::vector<SceneChange> second = changesOf(s, bytes);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.size(), 3u + 2 + 2 + 2 + 2 + 5);  // records + CAMR ENVR SETT AOVS COLR
    EXPECT_EQ(s.meshes.size(), 2u);
    EXPECT_EQ(s.textures.size(), 3u);
    // Equal bytes also show that records were replaced in their old positions, since a changed
    // order would alter the stream.
    EXPECT_EQ(serializeScene(s, kWholeScene), bytes);
}

TEST(QsnReader, HeaderOnlyStreamWarnsAboutMissingCommit) {
    LogCapture logs;
    StreamBuilder b;
    SceneFileInfo info;
    // A stale count put in on purpose: parseScene must reset the info, not add to it.
    info.chunkCount = 99;
    Scene s;
    parseScene(s, b.bytes.data(), b.bytes.size(), "bare.qsn", &info);
    EXPECT_EQ(info.chunkCount, 0u);
    EXPECT_EQ(info.commitCount, 0u);
    EXPECT_TRUE(s.meshes.empty());
    ASSERT_EQ(logs.lines.size(), 1u);
    // The name passed to parseScene appears in the message, and a stream without a commit is still
    // accepted.
    EXPECT_EQ(logs.lines[0], "warning: bare.qsn has no CMIT chunk (incomplete snapshot?)");
}

// A header size of 100 is rounded up to 128, where the first chunk starts. A reader that looked at
// 64 or at 100 would find no chunk tag there.
TEST(QsnReader, LargerHeaderMovesFirstChunk) {
    StreamBuilder b(0, 7, 100);
    ASSERT_EQ(b.bytes.size(), 128u);
    b.strings({"", "x"}).commit();
    SceneFileInfo info;
    Scene s;
    parseScene(s, b.bytes.data(), b.bytes.size(), "h100", &info);
    EXPECT_EQ(info.chunkCount, 2u);
    EXPECT_EQ(info.commitCount, 1u);
}

// Puts three odd chunks between STRT and CMIT: an unknown tag, a known tag with kind 2, and a
// removal for an unknown tag. chunkCount takes in all five chunks, whereas skippedCount is pinned
// at 2.
TEST(QsnReader, UnknownChunksAreSkipped) {
    StreamBuilder b;
    b.strings({""})
        .chunk("ZZZZ", Bytes().u64(1))
        .chunk("MESH", Bytes().u64(1), 1, /*kind*/ 2)
        .chunk("FOOD", Bytes().u64(5), 1, /*removal kind*/ 1)
        .commit();
    SceneFileInfo info;
    Scene s;
    parseScene(s, b.bytes.data(), b.bytes.size(), "skip", &info);
    EXPECT_EQ(info.chunkCount, 5u);
    EXPECT_EQ(info.skippedCount, 2u);
    EXPECT_TRUE(s.meshes.empty());
}

// Each chunk states a record size smaller than the current one, and the reader must fill the
// fields beyond it with defaults instead of reading on into the next bytes.
TEST(QsnReader, ShortRecordsTakeTheirDefaults) {
    StreamBuilder b;
    b.strings({"", "t"});
    // The 16-byte record holds the id, the name index and one more word, and ends just before
    // colourSpace at offset 16.
    b.chunk("TEXR", Bytes().u32(16).u32(0).u64(5).u32(1).u32(0), 1);
    // The head gives no material ids and no transforms and places the records at 64, hence the
    // padding. The 16-byte record is just the id and the mesh id.
    b.chunk("INST", Bytes().u32(16).u32(0).u64(0).u64(0).u64(64).u64(64).u64(64).padTo(64).u64(8).u64(5), 1);
    b.chunk("LGHT", Bytes().u32(8).u32(0).u64(9), 1);
    // In the single records the size counts its own four bytes, so 8 leaves room for one value,
    // here the first transform element.
    b.chunk("CAMR", Bytes().u32(8).f32(2.0f), 1);
    b.chunk("ENVR", Bytes().u32(8).u32(1), 1);
    b.chunk("SETT", Bytes().u32(12).u32(100).u32(50), 1);
    b.chunk("COLR", Bytes().u32(8).u32(1), 1);
    b.commit();
    Scene s;
    parseScene(s, b.bytes.data(), b.bytes.size(), "short");
    ASSERT_EQ(s.textures.size(), 1u);
    const Texture& t = s.textures[0];
    EXPECT_EQ(t.id, 5u);
    EXPECT_EQ(t.name, "t");
    EXPECT_EQ(t.colourSpace, 1u);
    EXPECT_EQ(t.uvTransform, (std::array<float, 6>{1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(t.pixelFormat, 0u);
    ASSERT_EQ(s.instances.size(), 1u);
    EXPECT_EQ(s.instances[0].id, 8u);
    EXPECT_EQ(s.instances[0].meshId, 5u);
    EXPECT_EQ(s.instances[0].flags, 0u);       // not the Instance default
    EXPECT_EQ(s.instances[0].reservedId, 0u);  // not the Instance default
    EXPECT_TRUE(s.instances[0].transforms.empty());
    ASSERT_EQ(s.lights.size(), 1u);
    EXPECT_EQ(s.lights[0].id, 9u);
    EXPECT_EQ(s.lights[0].intensity, 1.0f);
    // The defaults differ by field: a missing colour reads as black, while a missing intensity
    // reads as 1.
    EXPECT_EQ(s.lights[0].colour, (Rgb{0, 0, 0}));
    EXPECT_EQ(s.camera.transform[0], 2.0f);
    EXPECT_EQ(s.camera.fov, 0.0f);
    EXPECT_EQ(s.camera.reserved[3], 0x7149F2CAu);
    EXPECT_EQ(s.camera.pixelAspect, 1.0f);
    EXPECT_EQ(s.environment.type, 1u);
    EXPECT_EQ(s.environment.colour, (Rgb{0, 0, 0}));
    EXPECT_EQ(s.environment.intensity, 1.0f);
    EXPECT_EQ(s.environment.visibleToCamera, 1u);
    EXPECT_EQ(s.settings.width, 100u);
    EXPECT_EQ(s.settings.height, 50u);
    EXPECT_EQ(s.settings.samples, 64u);
    EXPECT_EQ(s.settings.indirectClamp, 10.0f);
    EXPECT_EQ(s.settings.noiseScale, 1.0f);
    EXPECT_EQ(s.colour.builtinSpace, 1u);
    EXPECT_EQ(s.colour.nitsPerUnit, 1.0f);
}

TEST(QsnReader, StringsPastTheTableAndLaterTables) {
    StreamBuilder b;
    b.strings({"", "first", "second"});
    // The second table starts at index 1, so it overwrites "first" with "replaced" for the chunks
    // that follow.
    b.strings({"replaced"}, 1);
    // Two 16-byte records: light 1 uses name index 1, and light 2 uses index 99, which is past the
    // table and must give an empty name, not an error.
    b.chunk("LGHT", Bytes().u32(16).u32(0).u64(1).u32(1).u32(0).u64(2).u32(99).u32(0), 2);
    b.commit();
    Scene s;
    parseScene(s, b.bytes.data(), b.bytes.size(), "str");
    ASSERT_EQ(s.lights.size(), 2u);
    EXPECT_EQ(s.lights[0].name, "replaced");
    EXPECT_EQ(s.lights[1].name, "");
}

TEST(QsnReader, LegacyMaterialsAreUpgradedAndLoseBindings) {
    Material m;
    m.id = 3;
    m.base_metalness = 0.5f;
    m.specular_weight = 0.2f;
    m.coat_weight = 1.0f;
    m.bindings = {{1, 0, 4}};
    Scene s;
    s.materials = {m};
    std::vector<uint8_t> bytes = serializeScene(s, kSceneStream);
    // The minor version sits in bytes 6 and 7, low byte first. Nothing else changes, so any
    // difference in the result comes from the version rule alone.
    bytes[6] = 2;  // minor 2
    Scene old;
    parseScene(old, bytes.data(), bytes.size(), "old");
    ASSERT_EQ(old.materials.size(), 1u);
    EXPECT_TRUE(old.materials[0].bindings.empty());
    // The stream holds 0.2 here and 1.0 for the coat; read as minor 2 they come back as 1.0 and
    // 0.0.
    EXPECT_EQ(old.materials[0].specular_weight, 1.0f);
    EXPECT_EQ(old.materials[0].coat_weight, 0.0f);

    // The same bytes marked as minor 3 keep bindings and weights, which fixes the boundary between
    // 2 and 3.
    bytes[6] = 3;
    Scene current;
    parseScene(current, bytes.data(), bytes.size(), "current");
    EXPECT_EQ(current.materials[0].bindings.size(), 1u);
    EXPECT_EQ(current.materials[0].specular_weight, 0.2f);
}

TEST(QsnReader, ShortMaterialBlocksKeepDefaults) {
    Bytes p;
    // The head is id 4, name 0, reserved word 0, two parameter words and no bindings. The words
    // are base_weight and the red part of base_color, so the block ends inside the colour and
    // green keeps its default of 0.8.
    p.u64(4).u32(0).u32(0).u32(2).u32(0).f32(0.5f).f32(0.25f);
    StreamBuilder b;
    b.strings({""}).chunk("MATL", p, 1).commit();
    Scene s;
    parseScene(s, b.bytes.data(), b.bytes.size(), "matl");
    ASSERT_EQ(s.materials.size(), 1u);
    EXPECT_EQ(s.materials[0].base_weight, 0.5f);
    EXPECT_EQ(s.materials[0].base_color[0], 0.25f);
    EXPECT_EQ(s.materials[0].base_color[1], 0.8f);
    EXPECT_EQ(s.materials[0].coat_ior, 1.6f);
}

TEST(QsnReader, ParseSceneBytesValidates) {
    Scene bad = testing::triangleScene();
    // The scene has mesh 1 only, so the instance now points at nothing. Serializing does not
    // object; the error has to come from parseSceneBytes.
    bad.instances[0].meshId = 9;
    std::vector<uint8_t> bytes = serializeScene(bad, kWholeScene);
    try {
        parseSceneBytes(bytes.data(), bytes.size(), "bad");
        // FAIL() returns from the test, so the case without an exception cannot pass unnoticed.
        FAIL() << "no throw";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "scene validation failed:\n  instance 1 '': mesh 9 not found");
    }
}

}  // namespace
}  // namespace quorin
