#pragma once

// The .qsn writer: whole scene files, the scene and job streams sent to the render server,
// and deltas. Output is deterministic, so equal scenes give equal bytes (and equal hashes).

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/scene/scene.h"

namespace quorin {

// What one stream contains. Pointers are non-owning and may be null.
struct SceneView {
    std::vector<const Texture*> textures;
    std::vector<const Material*> materials;
    std::vector<const Mesh*> meshes;
    std::vector<const Instance*> instances;
    std::vector<const Light*> lights;
    const Camera* camera = nullptr;
    const Environment* environment = nullptr;
    const JobSettings* settings = nullptr;
    const std::vector<Aov>* aovs = nullptr;
    const ColourSettings* colour = nullptr;
    // Indexed by ChunkKind MESH..LGHT.
    const std::vector<uint64_t>* removed[5] = {};
    double metresPerUnit = 1.0;
    double time = 0.0;
    uint32_t frame = 0;
    uint64_t commitValue = 0;
};

struct FnvStringHash {
    size_t operator()(const std::string& s) const;
};

// Index 0 is always the empty string; every other text is stored once.
struct StringTable {
    StringTable();
    std::vector<std::string> strings;
    std::unordered_map<std::string, uint32_t, FnvStringHash> index;
};

uint32_t internString(StringTable& table, const std::string& text);

// Bits of serializeScene's `parts`.
enum SceneParts : uint32_t {
    kSceneStream = 1,  // textures, materials, meshes, instances, lights, environment, colour
    kJobStream = 2,    // camera, settings, output list
    kWholeScene = 3,
};

// The stream of the selected parts; `cmitOffset` receives where the CMIT chunk begins.
// A stream is allocated once, at its final size.
std::vector<uint8_t> serializeScene(const Scene& scene, uint32_t parts,
                                    uint64_t* cmitOffset = nullptr);
std::vector<uint8_t> serializeDelta(const SceneDelta& delta);
std::vector<uint8_t> writeSceneChunks(const SceneView& view, uint64_t* cmitOffset = nullptr);

// The same into `out`, whose content is replaced and whose storage is reused when it is
// large enough: a caller that makes many streams of a large scene fills one buffer again
// instead of having fresh memory mapped and cleared for each.
void serializeScene(const Scene& scene, uint32_t parts, std::vector<uint8_t>& out);
void writeSceneChunks(const SceneView& view, std::vector<uint8_t>& out, uint64_t* cmitOffset = nullptr);

// The length of the stream serializeScene makes, without making it.
uint64_t serializedBytes(const Scene& scene, uint32_t parts);

// Appends one chunk: header, payload, zero padding to a multiple of 64.
void writeChunk(std::vector<uint8_t>& stream, const char tag[4], uint16_t kind, uint64_t value,
                uint32_t count, const std::vector<uint8_t>& payload, uint16_t recordVersion);

// Pads `payload` with zeros to a multiple of 64, appends the bytes, returns where they start.
uint64_t appendAligned(std::vector<uint8_t>& payload, const void* data, size_t bytes);

// Writes the whole scene to a file (see writeFileBytes).
void writeSceneFile(const std::string& utf8Path, const Scene& scene);

// Writes the bytes to a file through OutputFile: complete or not at all, replacing (never
// following) a link or special file at the name. Throws "cannot open <path> for writing: <reason>"
// or "write error on <path>: <reason>".
void writeFileBytes(const std::string& utf8Path, const uint8_t* data, size_t bytes);

}  // namespace quorin
