#pragma once

// The scene id a client sends with LOAD, so that it can skip the LOAD when the server already
// holds the scene: a hash of the scene bytes and of the files the scene names.

#include <cstdint>
#include <string>
#include <vector>

#include "common/scene/scene.h"

namespace quorin::ipc {

// XXH64 of the scene bytes from the end of the file header up to `length` (the whole buffer when
// `length` is no more than the header, or past its end), chained with the id, size, last-write time and existence of every
// texture file the scene reads from disk (relative paths taken from `baseFolder`), and of the
// colour configuration file its colour settings name. The same bytes with unchanged files give
// the same id; touching a texture file changes it.
uint64_t sceneFingerprint(const std::vector<uint8_t>& bytes, uint64_t length, const Scene& scene,
                          const std::string& baseFolder);

// The scene id after a delta: XXH64 of the delta's bytes past the file header, seeded with the id
// of the scene the delta applies to, so that the same edit of another scene gets another id.
uint64_t deltaFingerprint(const std::vector<uint8_t>& deltaBytes, uint64_t baseSceneId);

}  // namespace quorin::ipc
