// qsn-roundtrip: proves that the scene writer and reader agree, no GPU.

#include <filesystem>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output_paths.h"
#include "cli/settings.h"
#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "common/scene/qsn_format.h"
#include "common/scene/qsn_reader.h"
#include "common/scene/qsn_writer.h"

namespace quorin {

namespace {

// The minor version that added user ids, seeds, light groups, round edges and the AOV list.
constexpr uint16_t kReservedFieldsMinor = 5;

bool report(bool ok, const std::string& description) {
    log("  %s: %s", ok ? "ok  " : "FAIL", description.c_str());
    return ok;
}

bool reservedFieldsAreEmpty(const Scene& s) {
    if (!s.settings.aovs.empty()) return false;
    for (const Instance& i : s.instances)
        if (i.userId != 0 || i.randomSeed != 0) return false;
    for (const Light& l : s.lights)
        if (l.lightGroup != 0) return false;
    for (const Material& m : s.materials)
        if (!(m.round_edges_radius == 0.0f)) return false;  // a NaN fails too
    return true;
}

// Non-default values in every field that version 0.5 added.
Scene withReservedFields(const Scene& base) {
    Scene s = base;
    for (size_t j = 0; j < s.instances.size(); ++j) {
        s.instances[j].userId = uint32_t(j + 1);
        s.instances[j].randomSeed = uint32_t(j + 1) * 2654435769u;  // modulo 2^32
    }
    for (size_t i = 0; i < s.lights.size(); ++i) s.lights[i].lightGroup = uint32_t(i + 1);
    for (size_t j = 0; j < s.materials.size(); ++j) s.materials[j].round_edges_radius = float(j + 1) * 0.001f;
    s.hasSettings = true;
    s.settings.aovs = {{0, "beauty", 0, 0}, {1, "albedo", 0, 0}, {2, "N", 0, 0}, {3, "Z", 0, 0},
                       {7, "reserved_type_7", 3, 9}};
    return s;
}

bool reservedFieldsMatch(const Scene& a, const Scene& b) {
    if (a.instances.size() != b.instances.size() || a.lights.size() != b.lights.size() ||
        a.materials.size() != b.materials.size() || a.settings.aovs.size() != b.settings.aovs.size())
        return false;
    for (size_t i = 0; i < a.instances.size(); ++i)
        if (a.instances[i].userId != b.instances[i].userId || a.instances[i].randomSeed != b.instances[i].randomSeed)
            return false;
    for (size_t i = 0; i < a.lights.size(); ++i)
        if (a.lights[i].lightGroup != b.lights[i].lightGroup) return false;
    for (size_t i = 0; i < a.materials.size(); ++i)
        if (!(a.materials[i].round_edges_radius == b.materials[i].round_edges_radius)) return false;
    for (size_t i = 0; i < a.settings.aovs.size(); ++i) {
        const Aov& x = a.settings.aovs[i];
        const Aov& y = b.settings.aovs[i];
        if (x.type != y.type || x.name != y.name || x.reserved0 != y.reserved0 || x.reserved1 != y.reserved1)
            return false;
    }
    return true;
}

}  // namespace

int cmdQsnRoundtrip(const Args& args) {
    if (args.positionals.size() != 1) throwError("usage: quorincli qsn-roundtrip <scene.qsn> [--out DIR]");
    const std::string& path = args.positionals[0];
    const std::string folder = outputDir(args, std::string(m4OutputDir) + "/roundtrip");

    SceneFileInfo info;
    const Scene scene = loadSceneFile(path, &info);
    log("qsn-roundtrip %s: qsn v%u.%u (this build writes v%u.%u), %zu meshes, %zu instances, %zu "
        "materials, %zu lights",
        path.c_str(), info.major, info.minor, qsn::kMajor, qsn::kMinor, scene.meshes.size(),
        scene.instances.size(), scene.materials.size(), scene.lights.size());
    bool pass = true;

    // A: files older than 0.5 cannot hold the reserved fields, so they must read as empty.
    pass &= report(info.minor >= kReservedFieldsMinor || reservedFieldsAreEmpty(scene),
                   "reserved fields read as 0 / empty (user id, random seed, light group, "
                   "round_edges_radius, AOV list)");

    // B: today's writer, read back and written again, gives the same bytes.
    const std::vector<uint8_t> bytes1 = serializeScene(scene, kWholeScene);
    const Scene scene2 = parseSceneBytes(bytes1.data(), bytes1.size(), "round trip 1");
    const std::vector<uint8_t> bytes2 = serializeScene(scene2, kWholeScene);
    pass &= report(bytes2 == bytes1, format("v%u.%u re-serialization is byte-identical after a read (%zu bytes)",
                                            qsn::kMajor, qsn::kMinor, bytes1.size()));

    // C: non-default values in the 0.5 fields survive a file.
    const Scene scene3 = withReservedFields(scene2);
    const std::vector<uint8_t> bytes3 = serializeScene(scene3, kWholeScene);
    const std::string stem = std::filesystem::path(path).stem().string();
    const std::string written = outputFilePath(folder, stem + "_reserved_v05.qsn");
    writeFileBytes(written, bytes3.data(), bytes3.size());
    const Scene scene4 = loadSceneFile(written);
    pass &= report(reservedFieldsMatch(scene3, scene4) && serializeScene(scene4, kWholeScene) == bytes3,
                   format("non-default reserved fields round-trip (%zu instance user ids + seeds, %zu "
                          "light groups, %zu round_edges_radius, %zu AOVs): %s",
                          scene3.instances.size(), scene3.lights.size(), scene3.materials.size(),
                          scene3.settings.aovs.size(), written.c_str()));

    // D: what a client sends (scene stream, then the job stream) is the same scene.
    std::vector<uint8_t> capture = serializeScene(scene3, kSceneStream);
    const std::vector<uint8_t> job = serializeScene(scene3, kJobStream);
    capture.insert(capture.end(), job.begin() + qsn::kHeaderBytes, job.end());
    const Scene scene5 = parseSceneBytes(capture.data(), capture.size(), "scene + job");
    pass &= report(serializeScene(scene5, kWholeScene) == bytes3,
                   "scene stream + job stream (IPC split, concatenated as a capture) = the same scene");

    log("qsn-roundtrip: %s", pass ? "PASS" : "FAIL");
    return pass ? 0 : 2;
}

}  // namespace quorin
