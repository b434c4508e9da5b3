// qsn-check: read and validate one scene file, no GPU.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/peak_memory.h"
#include "common/error.h"
#include "common/log.h"
#include "common/scene/qsn_reader.h"

namespace quorin {

// A normal return from loadSceneFile is the whole check, so a scene that cannot be read or is
// invalid leaves through the catch block.
int cmdQsnCheck(const Args& args) {
    if (args.positionals.size() != 1) throwError("usage: quorincli qsn-check <scene.qsn> [--res WxH]");
    const std::string& path = args.positionals[0];
    try {
        SceneFileInfo info;
        const Scene scene = loadSceneFile(path, &info);
        uint32_t width = scene.settings.width, height = scene.settings.height;
        // --res changes only the size printed below; the scene is const and keeps its own. An
        // exception from here would also be logged as FAILED, since it is inside the try.
        if (args.has("res")) parseSize(args.get("res", ""), width, height);
        log("qsn-check %s: OK, qsn v%u.%u, %u chunks (%u skipped), %zu meshes, %zu instances, %zu "
            "materials, %zu lights, %ux%u; peak working set %.1f MiB",
            path.c_str(), info.major, info.minor, info.chunkCount, info.skippedCount, scene.meshes.size(),
            scene.instances.size(), scene.materials.size(), scene.lights.size(), width, height, peakWorkingSetMiB());
        return 0;
    } catch (...) {
        // Announce the failure here; main prints the reason.
        log("qsn-check %s: FAILED; peak working set %.1f MiB", path.c_str(), peakWorkingSetMiB());
        // Rethrown unchanged, so runQuorinCli still prints the original message and the exit code
        // becomes 1.
        throw;
    }
}

}  // namespace quorin
