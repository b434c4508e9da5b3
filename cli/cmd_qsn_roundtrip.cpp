// qsn-roundtrip: proves that the scene writer and reader agree, no GPU.

#include <filesystem>
#include <memory>
#include <new>

#include <xxh_x86dispatch.h>
#include <xxhash.h>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output_paths.h"
#include "cli/settings.h"
#include "common/error.h"
#include "common/format.h"
#include "common/huge_pages.h"
#include "common/large_blocks.h"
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
void setReservedFields(Scene& s) {
    for (size_t j = 0; j < s.instances.size(); ++j) {
        s.instances[j].userId = uint32_t(j + 1);
        s.instances[j].randomSeed = uint32_t(j + 1) * 2654435769u;  // modulo 2^32
    }
    for (size_t i = 0; i < s.lights.size(); ++i) s.lights[i].lightGroup = uint32_t(i + 1);
    for (size_t j = 0; j < s.materials.size(); ++j) s.materials[j].round_edges_radius = float(j + 1) * 0.001f;
    s.hasSettings = true;
    s.settings.aovs = {
        {0, "beauty", 0, 0}, {1, "albedo", 0, 0}, {2, "N", 0, 0}, {3, "Z", 0, 0}, {7, "reserved_type_7", 3, 9}};
}

// The 0.5 fields of a scene, kept apart so that the scene itself can be released.
struct ReservedFields {
    std::vector<std::pair<uint32_t, uint32_t>> instances;  // user id, random seed
    std::vector<uint32_t> lightGroups;
    std::vector<float> roundEdges;
    std::vector<Aov> aovs;
};

ReservedFields reservedFieldsOf(const Scene& s) {
    ReservedFields r;
    for (const Instance& i : s.instances) r.instances.emplace_back(i.userId, i.randomSeed);
    for (const Light& l : s.lights) r.lightGroups.push_back(l.lightGroup);
    for (const Material& m : s.materials) r.roundEdges.push_back(m.round_edges_radius);
    r.aovs = s.settings.aovs;
    return r;
}

bool reservedFieldsMatch(const ReservedFields& a, const ReservedFields& b) {
    if (a.instances != b.instances || a.lightGroups != b.lightGroups || a.roundEdges.size() != b.roundEdges.size() ||
        a.aovs.size() != b.aovs.size())
        return false;
    for (size_t i = 0; i < a.roundEdges.size(); ++i)
        if (!(a.roundEdges[i] == b.roundEdges[i])) return false;  // a NaN never matches
    for (size_t i = 0; i < a.aovs.size(); ++i) {
        const Aov& x = a.aovs[i];
        const Aov& y = b.aovs[i];
        if (x.type != y.type || x.name != y.name || x.reserved0 != y.reserved0 || x.reserved1 != y.reserved1)
            return false;
    }
    return true;
}

// A stream stands for itself in the comparisons by its length and 128-bit XXH3, so that no
// two serializations of a large scene need to be held at once (the command stays within
// three times the file's size); two different streams of one length agree in their XXH3-128
// with a chance of 2^-128.
struct StreamDigest {
    uint64_t bytes = 0;
    XXH128_hash_t hash{};
    bool operator==(const StreamDigest& o) const { return bytes == o.bytes && XXH128_isEqual(hash, o.hash); }
};

// The whole-scene stream into `stream`, digested as the writer makes it: each piece is read
// again while it is still in the cache (with the widest vector unit the processor has), and
// handed to `alsoTo` when given.
StreamDigest serializeDigested(const Scene& scene, std::vector<uint8_t>& stream, FileBytesWriter* alsoTo = nullptr) {
    const std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> state(XXH3_createState(), XXH3_freeState);
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) throw std::bad_alloc();
    serializeScene(scene, kWholeScene, stream, [&](const uint8_t* bytes, size_t size) {
        XXH3_128bits_update_dispatch(state.get(), bytes, size);
        if (alsoTo) alsoTo->append(bytes, size);
    });
    return {stream.size(), XXH3_128bits_digest(state.get())};
}

// Room for every stream this command makes of a scene: its whole stream, and once the 0.5
// fields are set, the whole stream again and D's capture (the scene stream followed by the
// job stream less its header). Setting the fields changes the size of no record, only the
// job part, so each is at most the scene's whole stream plus the job stream of the changed
// scene.
uint64_t streamRoom(const Scene& scene) {
    Scene jobPart;
    jobPart.hasCamera = scene.hasCamera;
    setReservedFields(jobPart);
    return serializedBytes(scene, kWholeScene) + serializedBytes(jobPart, kJobStream);
}

}  // namespace

int cmdQsnRoundtrip(const Args& args) {
    if (args.positionals.size() != 1) throwError("usage: quorincli qsn-roundtrip <scene.qsn> [--out DIR]");
    const std::string& path = args.positionals[0];
    const std::string folder = outputDir(args, std::string(m4OutputDir) + "/roundtrip");

    // Each scene is built in the memory of the one before.
    const LargeBlockReuse reuse;
    SceneFileInfo info;
    Scene scene = loadSceneFile(path, &info);
    log("qsn-roundtrip %s: qsn v%u.%u (this build writes v%u.%u), %zu meshes, %zu instances, %zu "
        "materials, %zu lights",
        path.c_str(), info.major, info.minor, qsn::kMajor, qsn::kMinor, scene.meshes.size(), scene.instances.size(),
        scene.materials.size(), scene.lights.size());

    // A: files older than 0.5 cannot hold the reserved fields, so they must read as empty.
    bool pass = report(info.minor >= kReservedFieldsMinor || reservedFieldsAreEmpty(scene),
                       "reserved fields read as 0 / empty (user id, random seed, light group, "
                       "round_edges_radius, AOV list)");

    // B: today's writer, read back and written again, gives the same bytes. One buffer takes
    // every stream in turn, and each scene is released once its successor is made, so the
    // large objects alive at any time are two (the file's size, twice).
    std::vector<uint8_t> stream;
    stream.reserve(streamRoom(scene));
    adviseHugePages(stream.data(), stream.capacity());
    const StreamDigest digest1 = serializeDigested(scene, stream);
    scene = Scene{};
    Scene scene2 = parseSceneBytes(stream.data(), stream.size(), "round trip 1");
    pass &= report(serializeDigested(scene2, stream) == digest1,
                   format("v%u.%u re-serialization is byte-identical after a read (%llu bytes)", qsn::kMajor,
                          qsn::kMinor, static_cast<unsigned long long>(digest1.bytes)));

    // C writes the scene with non-default 0.5 fields; that stream is the reference of C and D.
    Scene& scene3 = scene2;
    setReservedFields(scene3);
    const ReservedFields reserved3 = reservedFieldsOf(scene3);
    const std::vector<uint8_t> job = serializeScene(scene3, kJobStream);
    const std::string stem = std::filesystem::path(path).stem().string();
    const std::string written = outputFilePath(folder, stem + "_reserved_v05.qsn");
    FileBytesWriter file(written);  // takes the stream piece by piece, as the writer makes it
    const StreamDigest digest3 = serializeDigested(scene3, stream, &file);
    file.commitInBackground();

    // D (run while C's file goes to the disk, and scene 3 is still there): what a client
    // sends, the scene stream then the job stream, is the same scene.
    serializeScene(scene3, kSceneStream, stream);
    stream.insert(stream.end(), job.begin() + qsn::kHeaderBytes, job.end());
    scene3 = Scene{};
    Scene scene5 = parseSceneBytes(stream.data(), stream.size(), "scene + job");
    const bool passD = serializeDigested(scene5, stream) == digest3;
    scene5 = Scene{};
    file.finish();

    // C: non-default values in the 0.5 fields survive a file.
    const Scene scene4 = loadSceneFile(written);
    const bool passC =
        reservedFieldsMatch(reserved3, reservedFieldsOf(scene4)) && serializeDigested(scene4, stream) == digest3;

    pass &= report(passC, format("non-default reserved fields round-trip (%zu instance user ids + seeds, %zu "
                                 "light groups, %zu round_edges_radius, %zu AOVs): %s",
                                 reserved3.instances.size(), reserved3.lightGroups.size(), reserved3.roundEdges.size(),
                                 reserved3.aovs.size(), written.c_str()));
    pass &= report(passD, "scene stream + job stream (IPC split, concatenated as a capture) = the same scene");

    log("qsn-roundtrip: %s", pass ? "PASS" : "FAIL");
    return pass ? 0 : 2;
}

}  // namespace quorin
