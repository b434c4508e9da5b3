#pragma once

// What a live edit asks of the path tracer and what it did, free of Vulkan so that the server's
// delta bookkeeping builds and tests without a GPU.

#include <cstdint>
#include <string>
#include <vector>

namespace quorin {

// What a delta changed, for PathTracer::applySceneUpdate: the meshes that kept their place (to
// refit), whether meshes came or went (rebuild all geometry), and which other tables to redo.
struct SceneUpdate {
    std::vector<uint64_t> refitMeshIds;  // sorted, unique
    bool rebuildGeometry = false;
    std::vector<uint64_t> textureIds;
    bool textures = false;
    bool materials = false;
    bool instances = false;
    bool lights = false;
    bool environment = false;
    bool colour = false;
};

struct SceneUpdateResult {
    double totalMs = 0;
    double geometryMs = 0;
    double tlasMs = 0;
    double pipelineWaitMs = 0;
    uint32_t refits = 0;
    uint32_t blasRebuilt = 0;
    bool geometryRebuilt = false;
    bool texturesUploaded = false;
    bool tlasRebuilt = false;
    uint32_t featuresBefore = 0;  // the installed pipeline's features
    uint32_t featuresAfter = 0;
    uint32_t neededFeatures = 0;
    std::string summary;
};

// Appends `part` to a summary, with ", " in front unless the summary is empty.
void describeUpdate(std::string& summary, const char* part);

}  // namespace quorin
