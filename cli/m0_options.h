#pragma once

#include <cstdint>
#include <string>

namespace quorin {

struct Args;

// What m0-render reads from its command line, range-checked before any GPU work uses it.
struct M0RenderOptions {
    uint32_t width = 512;
    uint32_t height = 512;
    uint32_t frames = 1;
    std::string modeText = "preview";  // as written on the command line
    bool pathTrace = false;            // "pt"; anything else is the debug shading
    uint32_t spp = 1;                  // per frame; preview always uses 1
    std::string name;                  // file base name
};

// The most samples per pixel that m0-render accumulates over all frames: the shader keeps
// running means in floats, and the sample counter must not wrap.
constexpr uint64_t kM0MaxAccumulatedSpp = 16777216;
constexpr uint32_t kM0MaxFrames = 1000000;

// Reads --width, --height, --frames, --mode, --spp and --name in that order; the default
// name is "render_gpu<index>".
M0RenderOptions readM0RenderOptions(const Args& args, uint32_t gpuIndex);

// Refuses a file base name that could leave the output folder or name no file.
void checkPlainFileName(const std::string& name, const char* option);

}  // namespace quorin
