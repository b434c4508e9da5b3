/*
 * Holds the help text of the command line as one format string and hands it out as a string or
 * writes it to a stream. usageText fills in the two default output folders, and printUsage calls
 * it, so both give the same text. The text is fixed and does not follow the option parsers by
 * itself: a changed option has to be edited here too.
 */
#include "cli/usage.h"

#include "cli/settings.h"
#include "common/format.h"

namespace quorin {

namespace {

// clang-format off
constexpr const char* kUsage =
    "quorincli (Quorin Render, M1 CLI path tracer)\n"
    "  quorincli render <scene.qsn> [--spp N] [--out <file>] [--gpu auto|<index>|<uuid>] [--max-depth D] [--rr-depth D]\n"
    "                   [--res WxH] [--clamp X] [--seed S] [--stats-disk F] [--log-passes] [--lod cones|mip0|blur]\n"
    "                   [--env-sampling importance|uniform|cosine]  (dome NEE; uniform / cosine are test baselines)\n"
    "                   [--exr]  (writes <file>.pfm + .png; --exr also <file>.exr in the rendering space, tagged with\n"
    "                   its chromaticities and name)\n"
    "  quorincli diff <test.pfm> <reference.pfm> [--out DIR] [--name NAME] [--flip <flip>] [--max-flip X]\n"
    "  quorincli make-tests <dir> [--set m1|m2|m2b|tex|mip|mem] [--width W (mip: image width, mem: texture side)]\n"
    "  quorincli qsn-check <scene.qsn> [--res WxH]   (parse + validate only, no GPU)\n"
    "  quorincli qsn-roundtrip <scene.qsn> [--out DIR]   (M4a: re-write in the current version, reserved fields, scene / job split; no GPU)\n"
    "  quorincli ipc-render <scene.qsn> [--server <exe>] [--gpu auto|<uuid>] [--out <file>] [--repeat N] [--spp N]\n"
    "                   [--progressive-ms MS] [--abort-after-ms MS] [--kill-after-ms MS]   (M4a: through quorin_server)\n"
    "                   [--start-timeout-ms MS] [--load-stall-ms MS] [--render-stall-ms MS] [--hang-timeout-ms MS] [--idle-ms MS]\n"
    "                   [--fault <kind>]   (M4b test aid: fault injection in render 1, see docs/IPC_PROTOCOL.md)\n"
    "  quorincli ipc-interactive <scene.qsn> [--server <exe>] [--gpu auto|<uuid>] [--out <base>] [--res WxH] [--spp N]\n"
    "                   [--instances N] [--edits N] [--nav-seconds S] [--verbose]   (M5a: interactive job + scripted edits,\n"
    "                   latency per edit kind, delta correctness, final while live, LOAD cancel; lines 'M5A PASS|FAIL ...')\n"
    "  quorincli image-info <file> [...]   (decode with the texture decoders: PLATFORM, .hdr, .exr (tinyexr), .pfm, .ppm)\n"
    "  quorincli bsdf-test [--gpu ...] [--samples N] [--cos-cells N] [--rough-rows N] [--modes 1,2,...]\n"
    "  M0: quorincli info --gpus\n"
    "      quorincli m0-render [--gpu ...] [--mode preview|pt] [--width W] [--height H] [--spp N] [--frames N] [--name NAME]\n"
    "      quorincli oidn   [--gpu ...] [--width W] [--height H] [--spp N] [--ref-spp N] [--sync fence|semaphore]\n"
    "      quorincli rr     [--gpu ...] [--in WxH] [--outres WxH] [--frames N] [--ref-spp N] [--ngx-verbose]\n"
    "  common: [--out DIR] (M0 default %s, M1 default %s; / and system folders refused after full-path resolution) [--validation]\n"
    "  --gpu <index> is the Vulkan enumeration index shown by 'info --gpus' (not the nvidia-smi index).\n";
// clang-format on

}  // namespace

// The two %s in the text stand in the order M0, then M1, and the arguments must follow it. Both
// are in the "common" line near the end. As the text is a format string, a percent sign meant
// literally has to be doubled.
std::string usageText() { return format(kUsage, m0OutputDir, m1OutputDir); }

void printUsage(std::FILE* out) {
    const std::string text = usageText();
    // Writes the finished text by its length and not as a format again, so a percent sign in a
    // folder name is printed as it is.
    std::fwrite(text.data(), 1, text.size(), out);
    // Pushes the text out at once, so that it does not sit in the buffer behind later output on
    // another stream.
    std::fflush(out);
}

}  // namespace quorin
