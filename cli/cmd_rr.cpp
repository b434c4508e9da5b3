// rr: the ray-reconstruction test. This system has no DLSS, so after reading its options and
// preparing its output folder the command always fails with the reason.
#include <cstdint>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output_paths.h"
#include "cli/settings.h"
#include "render/gpu/gpu_info.h"

namespace quorin {

int cmdRr(const Args& args) {
    args.requireNoPositionals();
    const std::string folder = outputDir(args, m0OutputDir);
    const std::string ngxLogFolder = outputFilePath(folder, "ngx_logs");
    uint32_t inWidth = 960, inHeight = 540, outWidth = 1920, outHeight = 1080;
    if (args.has("in")) parseSize(args.get("in", ""), inWidth, inHeight);
    if (args.has("outres")) parseSize(args.get("outres", ""), outWidth, outHeight);
    const unsigned frames = args.getUnsigned("frames", 32);
    const unsigned refSpp = args.getUnsigned("ref-spp", 512);
    const bool verbose = args.has("ngx-verbose");
    (void)frames;
    (void)refSpp;
    requireDlss(ngxLogFolder.c_str(), &verbose);  // always throws: no DLSS in this system
}

}  // namespace quorin
