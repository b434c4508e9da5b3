// make-tests: writes one set of the built-in test scenes, with their 8-bit textures, and reads
// every scene file back to check it.

#include <chrono>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output_paths.h"
#include "common/elapsed.h"
#include "common/error.h"
#include "common/files.h"
#include "common/format.h"
#include "common/log.h"
#include "common/output_file.h"
#include "common/scene/qsn_reader.h"
#include "common/scene/qsn_writer.h"
#include "common/scene/validate.h"
#include "common/test_scenes/scene_sets.h"

namespace quorin {

namespace {

using Clock = std::chrono::steady_clock;

bool endsWithPpm(const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, ".ppm") == 0; }

// Writes an RGBA8 texture as a binary PPM (alpha dropped) and turns the texture into a
// reference to that file, so the scene file carries the name instead of the pixels.
void writePpmTexture(const std::string& folder, Texture& texture) {
    const std::string path = outputFilePath(folder, texture.name);
    const uint64_t texels = uint64_t(texture.width) * texture.height;
    if (texture.pixels.size() != texels * 4)
        throwError(format("texture %llu '%s': %zu pixel bytes for %ux%u RGBA8", (unsigned long long)texture.id,
                          texture.name.c_str(), texture.pixels.size(), texture.width, texture.height));
    const std::string header = format("P6\n%u %u\n255\n", texture.width, texture.height);
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.reserve(header.size() + texels * 3);
    for (uint64_t i = 0; i < texels; ++i)
        bytes.insert(bytes.end(), texture.pixels.begin() + i * 4, texture.pixels.begin() + i * 4 + 3);
    OutputFile file(path);  // complete or not at all
    if (!file.write(bytes.data(), bytes.size()) || !file.commit())
        throwError("cannot write " + path + ": " + systemErrorText(file.error()));
    texture.pixelFormat = kPixelFormatNone;
    texture.pixels.clear();
    texture.pixels.shrink_to_fit();
    texture.path = texture.name;  // resolved against the scene file's folder
    texture.width = 0;
    texture.height = 0;
}

uint32_t sceneSetWidth(const Args& args, const std::string& set) {
    if (!testSceneSetTakesWidth(set)) return 0;
    const uint32_t width = args.getUnsigned("width", defaultTestSceneWidth(set));
    // Checked before anything is sized from it. The mip scene's height is 9/16 of its width,
    // so its width must be at least 2 for a height of at least 1.
    const uint32_t smallest = minTestSceneWidth(set);
    if (width < smallest || width > kMaxImageSide)
        throwError(format("--width %u is out of range for --set %s (%s must be %u..%u)", width, set.c_str(),
                          set == "mem" ? "the texture side" : "the image width", smallest, kMaxImageSide));
    return width;
}

void writeAndCheck(const std::string& dir, NamedScene& named) {
    Scene& scene = named.scene;
    for (Texture& texture : scene.textures)
        if (endsWithPpm(texture.name) && texture.pixelFormat == kPixelFormatRgba8) writePpmTexture(dir, texture);
    validateScene(scene);

    const std::string path = outputFilePath(dir, named.name + ".qsn");
    const Clock::time_point t0 = Clock::now();
    writeSceneFile(path, scene);
    const Clock::time_point t1 = Clock::now();

    const Clock::time_point t2 = Clock::now();
    SceneFileInfo info;
    const Scene back = loadSceneFile(path, &info);
    if (back.triangleCount() != scene.triangleCount() || back.instances.size() != scene.instances.size() ||
        back.materials.size() != scene.materials.size() || back.lights.size() != scene.lights.size())
        throwError("round trip mismatch for " + path);
    const Clock::time_point t3 = Clock::now();

    log("%-18s %zu meshes, %zu instances, %zu unique / %zu instanced triangles, %zu lights, %ux%u -> %s "
        "(%.2f MiB, write %.0f ms, read %.0f ms)",
        named.name.c_str(), scene.meshes.size(), scene.instances.size(), size_t(scene.triangleCount()),
        size_t(scene.instancedTriangleCount()), scene.lights.size(), scene.settings.width, scene.settings.height,
        path.c_str(), double(info.byteSize) / 1048576.0, msBetween(t0, t1), msBetween(t2, t3));
}

}  // namespace

int cmdMakeTests(const Args& args) {
    if (args.positionals.size() != 1) throwError("usage: quorincli make-tests <dir> [--set m1|m2|m2b|tex|mip|mem]");
    const std::string dir = checkOutputPath(args.positionals.front(), "make-tests");
    if (!createDirectories(dir)) throwError("cannot create " + dir);

    const std::string set = args.get("set", "m1");
    if (!isTestSceneSet(set)) throwError("--set must be m1, m2, m2b, tex, mip or mem");
    // The whole set is built before the first file is written.
    std::vector<NamedScene> scenes = makeTestSceneSet(set, sceneSetWidth(args, set));
    for (NamedScene& named : scenes) writeAndCheck(dir, named);
    return 0;
}

}  // namespace quorin
