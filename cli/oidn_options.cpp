#include "cli/oidn_options.h"

#include "cli/args.h"
#include "common/error.h"
#include "common/format.h"
#include "common/scene/validate.h"

namespace quorin {

uint64_t oidnRegionBytes(uint32_t width, uint32_t height) {
    constexpr uint64_t kAlign = 65536;
    const uint64_t bytes = uint64_t{width} * height * 16;
    return (bytes + kAlign - 1) / kAlign * kAlign;
}

OidnOptions readOidnOptions(const Args& args) {
    OidnOptions o;
    o.width = args.getUnsigned("width", 512);
    o.height = args.getUnsigned("height", 512);
    checkResolution(o.width, o.height, "oidn --width/--height");
    o.spp = args.getUnsigned("spp", 4);
    // The noisy image is one dispatch: refuse what the trace would refuse, before the reference.
    if (o.spp < 1 || o.spp > 1024) throwError("spp per dispatch must be 1..1024 (TDR guard)");
    o.refSpp = args.getUnsigned("ref-spp", 4096);
    // Without samples the reference would be whatever the buffer held.
    if (o.refSpp == 0) throwError("--ref-spp must be at least 1");
    o.sync = args.get("sync", "fence");
    if (o.sync != "fence" && o.sync != "semaphore") throwError("--sync must be fence or semaphore");
    return o;
}

}  // namespace quorin
