/*
 * Reads the render options in a fixed order and throws at the first value out of range, so the
 * limits hold for whoever receives the struct.
 */
#include "cli/m0_options.h"

#include "cli/args.h"
#include "common/error.h"
#include "common/format.h"
#include "common/scene/validate.h"

namespace quorin {

void checkPlainFileName(const std::string& name, const char* option) {
    // ".." is refused anywhere, so "a..b" fails too. An embedded NUL would cut the name short once
    // it is passed on as a C string.
    if (name.empty() || name == "." || name.find_first_of("/\\") != std::string::npos ||
        name.find("..") != std::string::npos || name.find('\0') != std::string::npos) {
        throwError(format("%s '%s' must be a plain file name (no path separators, no \"..\")", option, name.c_str()));
    }
}

M0RenderOptions readM0RenderOptions(const Args& args, uint32_t gpuIndex) {
    M0RenderOptions o;
    o.width = args.getUnsigned("width", 512);
    o.height = args.getUnsigned("height", 512);
    checkResolution(o.width, o.height, "m0-render --width/--height");
    o.frames = args.getUnsigned("frames", 1);
    if (o.frames == 0) o.frames = 1;
    if (o.frames > kM0MaxFrames) {
        throwError(format("--frames %u is out of range (1..%u)", o.frames, kM0MaxFrames));
    }
    o.modeText = args.get("mode", "preview");
    o.pathTrace = o.modeText == "pt";
    // --spp is read only in pt mode; otherwise spp keeps its default of 1.
    if (o.pathTrace) {
        o.spp = args.getUnsigned("spp", 16);
        // With no samples nothing would be traced and the outputs would hold garbage.
        if (o.spp == 0) throwError("--spp must be at least 1 in pt mode");
        // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the check.
        // With 1000000 frames, 16 spp is accepted (16000000) and 17 is refused.
        const uint64_t accumulated = uint64_t{o.spp} * o.frames;
        if (accumulated > kM0MaxAccumulatedSpp) {
            throwError(format("--spp %u x --frames %u accumulates %llu samples per pixel; at most %llu", o.spp,
                              o.frames, static_cast<unsigned long long>(accumulated),
                              static_cast<unsigned long long>(kM0MaxAccumulatedSpp)));
        }
    }
    o.name = args.get("name", format("render_gpu%u", gpuIndex));
    checkPlainFileName(o.name, "--name");
    return o;
}

}  // namespace quorin
