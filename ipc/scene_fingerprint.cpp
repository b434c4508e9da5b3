/*
 * Derives scene ids by chaining XXH64, each result seeding the next step. A scene id starts from
 * the scene bytes, then folds in a small record of size, write time and presence per external
 * file; file contents are never read here. A delta id is seeded with its base id, so a series of
 * edits depends on its order.
 */
#include "ipc/scene_fingerprint.h"

#include <filesystem>

#include "common/hash.h"
#include "common/scene/qsn_format.h"
#include "platform/file_status.h"

namespace quorin::ipc {

namespace {

constexpr uint64_t kUnknown = ~uint64_t(0);
constexpr uint64_t kTextureFileFound = 1;
constexpr uint64_t kConfigFileFound = 2;

struct FileStamp {
    uint64_t size = kUnknown;
    uint64_t writeTime = kUnknown;  // nanoseconds since the epoch
    bool found = false;
};

// Size and last-write time of a file (not a folder), read through links.
FileStamp stampOf(const std::string& path) {
    FileStamp stamp;
    os::FileStatus status;
    // A missing file, a folder and an empty path all give the same unknown stamp, not an error, so
    // the id changes once the file appears.
    if (path.empty() || os::statusOf(path, status) != 0 || status.isFolder()) return stamp;
    stamp.size = status.size;
    stamp.writeTime = status.writeTimeNs;
    stamp.found = true;
    return stamp;
}

}  // namespace

uint64_t sceneFingerprint(const std::vector<uint8_t>& bytes, uint64_t length, const Scene& scene,
                          const std::string& baseFolder) {
    // The first test keeps the subtraction from wrapping, the second keeps the read inside the
    // buffer.
    uint64_t h = length > qsn::kHeaderBytes && bytes.size() >= length
                     ? xxh64(bytes.data() + qsn::kHeaderBytes, static_cast<size_t>(length - qsn::kHeaderBytes), 0)
                     : xxh64(bytes.data(), bytes.size(), 0);

    for (const Texture& texture : scene.textures) {
        if (texture.path.empty() || texture.pixelFormat != kPixelFormatNone) continue;
        std::filesystem::path path(texture.path);
        if (!baseFolder.empty() && path.is_relative()) path = std::filesystem::path(baseFolder) / path;
        const FileStamp stamp = stampOf(path.string());
        const uint64_t record[4] = {texture.id, stamp.size, stamp.writeTime, stamp.found ? kTextureFileFound : 0};
        h = xxh64(record, sizeof record, h);
    }
    if (!scene.colour.ocioConfig.empty()) {
        // Unlike texture paths, this one is not joined to baseFolder.
        const FileStamp stamp = stampOf(scene.colour.ocioConfig);
        const uint64_t record[3] = {stamp.size, stamp.writeTime, stamp.found ? kConfigFileFound : 0};
        h = xxh64(record, sizeof record, h);
    }
    return h;
}

uint64_t deltaFingerprint(const std::vector<uint8_t>& deltaBytes, uint64_t baseSceneId) {
    // Without this guard a buffer shorter than the header would wrap the size below.
    if (deltaBytes.size() <= qsn::kHeaderBytes) return xxh64(nullptr, 0, baseSceneId);
    return xxh64(deltaBytes.data() + qsn::kHeaderBytes, deltaBytes.size() - qsn::kHeaderBytes, baseSceneId);
}

}  // namespace quorin::ipc
