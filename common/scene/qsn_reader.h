#pragma once

// The .qsn reader. parseScene merges a stream into the scene it is given, which serves three
// uses: a whole file into a fresh scene, a scene stream then a job stream into one scene, and
// a delta applied to a loaded scene (with a change list naming what to rebuild).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/input_file.h"
#include "common/scene/scene.h"

namespace quorin {

struct SceneFileInfo {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint32_t chunkCount = 0;    // every chunk walked, removal lists and skipped ones included
    uint32_t commitCount = 0;   // CMIT chunks seen
    uint32_t skippedCount = 0;  // chunks skipped as unknown
    uint64_t byteSize = 0;      // the stream size given
};

// Reads the stream into `out`; `name` begins every message. Throws Error on malformed input,
// leaving in `out` whatever was merged before the failing chunk (parse into a copy to stay
// consistent). `changes` receives one entry per record read and per removed id, in order.
void parseScene(Scene& out, const uint8_t* data, size_t size, const std::string& name, SceneFileInfo* info = nullptr,
                std::vector<SceneChange>* changes = nullptr);

// A fresh scene from the stream, validated.
Scene parseSceneBytes(const uint8_t* data, size_t size, const std::string& name, SceneFileInfo* info = nullptr);

// A fresh, validated scene from a file; the path names the stream in messages. The file is
// opened through InputFile (regular files of at most 16 GiB; "cannot open scene file <path>",
// "read error on <path>") and read chunk by chunk, never whole: a file that is no scene fails
// at its header, and besides the scene only the largest chunk is held.
Scene loadSceneFile(const std::string& utf8Path, SceneFileInfo* info = nullptr);

// Throws the reader's header error unless the stream starts with a header this reader reads.
void checkSceneHeader(const uint8_t* data, size_t size, const std::string& name);

// The whole content of a regular file of at most 16 GiB (see InputFile); "cannot open scene
// file <path>" and "read error on <path>" begin its messages.
FileBytes readFileBytes(const std::string& utf8Path);

}  // namespace quorin
