#pragma once

// The .qsn writer: whole scene files, the scene and job streams sent to the render server,
// and deltas. Output is deterministic, so equal scenes give equal bytes (and equal hashes).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/output_file.h"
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
std::vector<uint8_t> serializeScene(const Scene& scene, uint32_t parts, uint64_t* cmitOffset = nullptr);
std::vector<uint8_t> serializeDelta(const SceneDelta& delta);
std::vector<uint8_t> writeSceneChunks(const SceneView& view, uint64_t* cmitOffset = nullptr);

// The same into `out`, whose content is replaced and whose storage is reused when it is
// large enough: a caller that makes many streams of a large scene fills one buffer again
// instead of having fresh memory mapped and cleared for each.
void serializeScene(const Scene& scene, uint32_t parts, std::vector<uint8_t>& out);
void writeSceneChunks(const SceneView& view, std::vector<uint8_t>& out, uint64_t* cmitOffset = nullptr);

// Sees a stream's bytes in order, each once, as soon as the writer will not change them
// again (large arrays in pieces of a few hundred KiB): a digest of the stream taken on the
// way costs no second pass over memory.
using StreamWatcher = std::function<void(const uint8_t* bytes, size_t size)>;
void serializeScene(const Scene& scene, uint32_t parts, std::vector<uint8_t>& out, const StreamWatcher& watcher);
void writeSceneChunks(const SceneView& view, std::vector<uint8_t>& out, uint64_t* cmitOffset,
                      const StreamWatcher* watcher);

// The length of the stream serializeScene makes, without making it.
uint64_t serializedBytes(const Scene& scene, uint32_t parts);

// Appends one chunk: header, payload, zero padding to a multiple of 64.
void writeChunk(std::vector<uint8_t>& stream, const char tag[4], uint16_t kind, uint64_t value, uint32_t count,
                const std::vector<uint8_t>& payload, uint16_t recordVersion);

// Pads `payload` with zeros to a multiple of 64, appends the bytes, returns where they start.
uint64_t appendAligned(std::vector<uint8_t>& payload, const void* data, size_t bytes);

// Writes the whole scene to a file (see writeFileBytes).
void writeSceneFile(const std::string& utf8Path, const Scene& scene);

// Writes the bytes to a file through OutputFile: complete or not at all, replacing (never
// following) a link or special file at the name. Throws "cannot open <path> for writing: <reason>"
// or "write error on <path>: <reason>".
void writeFileBytes(const std::string& utf8Path, const uint8_t* data, size_t bytes);

// writeFileBytes for a caller that makes the bytes piece by piece and has other work to do
// while they reach the disk: append() writes each piece as it comes (and every few MiB starts
// their way to the disk), commitInBackground() starts a thread that waits for the disk and
// puts the file in place, and finish() waits for that thread (or, without it, does the same
// itself). Throws as writeFileBytes. Nothing appears at the path before the commit; once it
// started, the destructor waits for it too (and the file then appears all the same).
class FileBytesWriter {
public:
    explicit FileBytesWriter(const std::string& utf8Path);
    ~FileBytesWriter();
    FileBytesWriter(const FileBytesWriter&) = delete;
    FileBytesWriter& operator=(const FileBytesWriter&) = delete;
    void append(const uint8_t* data, size_t bytes);
    void commitInBackground();
    void finish();

private:
    [[noreturn]] void throwWriteError() const;

    static constexpr uint64_t kWriteBehind = 8u << 20;

    OutputFile file_;
    std::string path_;
    uint64_t appended_ = 0;
    uint64_t handedOver_ = 0;
    std::future<bool> committed_;  // valid once the commit runs on committer_
    std::thread committer_;
};

}  // namespace quorin
