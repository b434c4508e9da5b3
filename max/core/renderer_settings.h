#pragma once

#include <cstdint>
#include <string>

namespace quorin::max {

// A snapshot of the renderer's parameters, taken when a session starts or translates:
// sessions never read the parameter block while they run.
struct RendererSettings {
    int32_t spp = 4096;
    float noise_threshold = 0.05f;
    float time_limit = 0.0f;  // seconds, 0 = off
    bool use_vfb = true;
    // The render region of the frame-buffer window; all zero means the whole frame.
    uint32_t region_x0 = 0;
    uint32_t region_y0 = 0;
    uint32_t region_x1 = 0;
    uint32_t region_y1 = 0;
    int32_t max_depth = 16;
    float indirect_clamp = 10.0f;
    std::wstring cli_path;
    std::wstring cli_extra_args;
    bool capture_qsn = false;
    std::wstring server_path;
    bool use_cli = false;
    std::string render_device = "auto";  // UTF-8 device spec
    // The program paths came with a scene file the host loaded, and the user has not set them
    // since: such a path is run only when the user's own settings name it (scene_programs.h).
    bool server_path_from_scene = false;
    bool cli_path_from_scene = false;
};

}  // namespace quorin::max
