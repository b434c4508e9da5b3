// Writes the seed corpus of parse_scene_fuzz: valid whole scenes, streams and deltas of every
// record kind. Run: qsn_make_fuzz_seeds common/scene/fuzz/corpus
#include <cstdio>
#include <string>

#include "common/scene/qsn_writer.h"
#include "common/scene/tests/qsn_test_scenes.h"

using namespace quorin;

namespace {

void put(const std::string& dir, const char* name, std::vector<uint8_t> bytes) {
    writeFileBytes(dir + "/" + name, bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 1;
    }
    const std::string dir = argv[1];
    const Scene rich = testing::richScene();
    put(dir, "default_scene.qsn", serializeScene(Scene{}, kWholeScene));
    put(dir, "triangle.qsn", serializeScene(testing::triangleScene(), kWholeScene));
    put(dir, "rich_whole.qsn", serializeScene(rich, kWholeScene));
    put(dir, "rich_scene_stream.qsn", serializeScene(rich, kSceneStream));
    put(dir, "rich_job_stream.qsn", serializeScene(rich, kJobStream));

    std::vector<uint8_t> legacy = serializeScene(rich, kSceneStream);
    // Byte 6 of the finished stream holds the minor version; patching just that byte leaves
    // today's record layout under the older number.
    legacy[6] = 2;  // minor 2: materials in the old meaning
    put(dir, "rich_minor2.qsn", legacy);

    SceneDelta delta;
    // The delta's lists take pointers into `rich`, so it must outlive the serializeDelta call, and
    // its meshes and textures need at least two entries each.
    delta.meshes = {&rich.meshes[1]};
    delta.instances = {&rich.instances[0]};
    delta.materials = {&rich.materials[0]};
    delta.textures = {&rich.textures[1]};
    delta.lights = {&rich.lights[0]};
    delta.environment = &rich.environment;
    delta.colour = &rich.colour;
    // The repeated 2 makes this a delta with a duplicate removal.
    delta.removedMeshes = {2, 2};
    delta.removedInstances = {3};
    delta.removedMaterials = {1};
    delta.removedTextures = {2};
    delta.removedLights = {50};
    delta.frame = 4;
    delta.commitValue = 9;
    put(dir, "delta.qsn", serializeDelta(delta));
    put(dir, "empty_delta.qsn", serializeDelta(SceneDelta{}));

    // Records shorter than today's, and a stream without CMIT.
    testing::StreamBuilder shortRecords;
    shortRecords.strings({"", "t"});
    // After the record size and a zero word comes one 16-byte record: id 5, name index 1, path
    // index 0. It stops just before the colour space at offset 16.
    shortRecords.chunk("TEXR", testing::Bytes().u32(16).u32(0).u64(5).u32(1).u32(0), 1);
    shortRecords.chunk("LGHT", testing::Bytes().u32(8).u32(0).u64(9), 1);
    shortRecords.chunk("CAMR", testing::Bytes().u32(8).f32(2.0f), 1);
    // The 12 counts its own four bytes, so only width 100 and height 50 follow; the sample count
    // at offset 12 is already missing.
    shortRecords.chunk("SETT", testing::Bytes().u32(12).u32(100).u32(50), 1);
    put(dir, "short_records_no_commit.qsn", shortRecords.bytes);
    return 0;
}
