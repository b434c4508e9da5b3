#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "common/hash.h"
#include "common/testing/temp_folder.h"
#include "ipc/scene_fingerprint.h"

namespace quorin::ipc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<uint8_t> bytes(size_t size, uint8_t seed) {
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

Texture fileTexture(uint64_t id, const std::string& path) {
    Texture t;
    t.id = id;
    t.path = path;
    return t;
}

TEST(SceneFingerprint, HashesTheSceneBytesAfterTheHeaderUpToTheGivenLength) {
    const Scene empty;
    const std::vector<uint8_t> scene = bytes(300, 1);
    const uint64_t id = sceneFingerprint(scene, 200, empty, "");

    std::vector<uint8_t> otherHeader = scene;
    otherHeader[10] ^= 1;  // the file header does not count
    std::vector<uint8_t> otherTail = scene;
    otherTail[250] ^= 1;  // nor does anything past the length (the commit chunk)
    std::vector<uint8_t> otherBody = scene;
    otherBody[100] ^= 1;
    EXPECT_EQ(sceneFingerprint(otherHeader, 200, empty, ""), id);
    EXPECT_EQ(sceneFingerprint(otherTail, 200, empty, ""), id);
    EXPECT_NE(sceneFingerprint(otherBody, 200, empty, ""), id);

    // A length of 64 or less, or past the end, hashes the whole buffer.
    for (const uint64_t length : {uint64_t(0), uint64_t(64), uint64_t(301)})
        EXPECT_EQ(sceneFingerprint(scene, length, empty, ""), xxh64(scene.data(), scene.size(), 0)) << length;
}

TEST(SceneFingerprint, ADeltaChainsItsBytesAfterTheHeaderOntoTheBaseScene) {
    const std::vector<uint8_t> delta = bytes(200, 3);
    const uint64_t id = deltaFingerprint(delta, 7);
    EXPECT_EQ(id, xxh64(delta.data() + 64, 136, 7));

    std::vector<uint8_t> otherHeader = delta;
    otherHeader[10] ^= 1;  // the file header does not count
    std::vector<uint8_t> otherBody = delta;
    otherBody[100] ^= 1;
    EXPECT_EQ(deltaFingerprint(otherHeader, 7), id);
    EXPECT_NE(deltaFingerprint(otherBody, 7), id);
    EXPECT_NE(deltaFingerprint(delta, 8), id);  // the same edit of another scene

    // A delta of no more than a header hashes nothing.
    for (const size_t size : {size_t(0), size_t(64)})
        EXPECT_EQ(deltaFingerprint(bytes(size, 3), 7), xxh64(nullptr, 0, 7)) << size;
}

TEST(SceneFingerprint, FollowsTheTextureAndColourFilesTheSceneReads) {
    const testing::TempFolder folder;
    const std::string texture = folder.write("maps/wood.png", "pixels");
    const std::string config = folder.write("ocio/config.ocio", "ocio_profile_version: 2");
    Scene scene;
    scene.textures.push_back(fileTexture(5, "maps/wood.png"));  // relative to the base folder
    Texture inMemory = fileTexture(6, "maps/wood.png");
    inMemory.pixelFormat = kPixelFormatRgba8;
    inMemory.width = inMemory.height = 1;
    inMemory.pixels = {1, 2, 3, 4};
    scene.textures.push_back(inMemory);
    scene.colour.ocioConfig = config;
    const std::vector<uint8_t> stream = bytes(256, 7);
    const std::string base = folder.path().string();
    const uint64_t id = sceneFingerprint(stream, 256, scene, base);
    EXPECT_EQ(sceneFingerprint(stream, 256, scene, base), id);

    // Touching the texture file changes the id; so does another size.
    fs::last_write_time(texture, fs::last_write_time(texture) + 1s);
    const uint64_t touched = sceneFingerprint(stream, 256, scene, base);
    EXPECT_NE(touched, id);
    folder.write("maps/wood.png", "more pixels");
    fs::last_write_time(texture, fs::last_write_time(texture) - 1s);
    EXPECT_NE(sceneFingerprint(stream, 256, scene, base), touched);

    // The texture that carries its own pixels does not read the file.
    Scene withoutFileTexture = scene;
    withoutFileTexture.textures.erase(withoutFileTexture.textures.begin());
    const uint64_t own = sceneFingerprint(stream, 256, withoutFileTexture, base);
    fs::last_write_time(texture, fs::last_write_time(texture) + 5s);
    EXPECT_EQ(sceneFingerprint(stream, 256, withoutFileTexture, base), own);

    // The colour configuration counts, read where it is named (not from the base folder).
    const uint64_t before = sceneFingerprint(stream, 256, scene, base);
    fs::last_write_time(config, fs::last_write_time(config) + 1s);
    EXPECT_NE(sceneFingerprint(stream, 256, scene, base), before);

    // Another base folder, where the relative texture is missing, is another scene.
    EXPECT_NE(sceneFingerprint(stream, 256, scene, base + "/maps"), sceneFingerprint(stream, 256, scene, base));
    // A folder in place of the file reads as missing, like no file at all.
    Scene folderTexture;
    folderTexture.textures.push_back(fileTexture(5, base + "/maps"));
    Scene missingTexture;
    missingTexture.textures.push_back(fileTexture(5, base + "/none.png"));
    EXPECT_EQ(sceneFingerprint(stream, 256, folderTexture, ""), sceneFingerprint(stream, 256, missingTexture, ""));
}

}  // namespace
}  // namespace quorin::ipc
