// lut-check: rebuilds the GGX energy tables on the GPU and compares them with the tables built
// into the program; --write also writes them as the source the built-in tables come from.

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output_paths.h"
#include "cli/path_tracer_session.h"
#include "common/error.h"
#include "common/log.h"
#include "common/scene/qsn_reader.h"
#include "render/pt/ggx_lut.h"
#include "render/pt/path_tracer.h"
#include "render/pt/texture_decode.h"

namespace quorin {

namespace {

// As std::stod reads it, with its two messages.
double parseDoubleOption(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    if (end == begin) throw std::invalid_argument("invalid stod argument");
    if (errno == ERANGE) throw std::out_of_range("stod argument out of range");
    return value;
}

}  // namespace

int cmdLutCheck(const Args& args) {
    if (args.positionals.size() != 1)
        throwError("usage: quorincli lut-check <scene.qsn> [--gpu ...] [--write <ggx_lut_data>] [--max-diff X]");
    const std::string scenePath = args.positionals[0];
    const std::string sceneFolder = std::filesystem::u8path(scenePath).parent_path().string();
    // Every option is read and checked before any work, so a bad one costs no GPU time and
    // writes nothing.
    const bool write = args.has("write");
    const std::string writePath = write ? checkOutputPath(args.get("write", ""), "--write") : std::string();
    const double maxDiff = args.has("max-diff") ? parseDoubleOption(args.get("max-diff", "")) : 1e-4;

    Scene scene = loadSceneFile(scenePath);
    if (!scene.textures.empty()) decodeSceneTextures(scene, sceneFolder);

    PathTracerSession session;
    VkContext& ctx = session.open(args);
    PathTracer& pt = *session.pt;
    pt.load(ctx, scene, false, sceneFolder);

    const std::vector<float> gpu = pt.buildLutsOnGpu();
    const LutComparison comparison = compareLuts(builtinGgxLut(), gpu);

    if (write) {
        writeLutSource(writePath, gpu, session.setup.gpu.name);
        log("wrote %s (%zu floats)", writePath.c_str(), gpu.size());
    }
    const bool match = lutsMatch(comparison, maxDiff);
    log("%s", lutCheckLine(comparison, maxDiff).c_str());
    session.release();
    return match || write ? 0 : 1;
}

}  // namespace quorin
