/*
 * Loads OCIO configs through a process-wide cache and finds out whether a processor can be
 * replaced by plain arithmetic. loadConfig refuses built-in names, checks the file, then compares
 * its stamp with the cached one before it parses. getCpuProcessor turns two space names of such a
 * config into a processor, and matrixFromProcessor classifies a processor by its answers to a few
 * probes. The log callback is installed on the first loadConfig call.
 */
#include "render/colour/ocio_support.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>

#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "platform/file_status.h"

namespace quorin {

namespace OCIO = OCIO_NAMESPACE;

namespace {

// One entry per path: a changed file replaces the older version instead of being kept beside it.
struct CachedConfig {
    std::string stamp;
    OcioConfig config;
};

struct ConfigCache {
    std::mutex mutex;
    std::map<std::string, CachedConfig> entries;
};

// Lives until exit, so a late setup on another thread never sees it destroyed.
ConfigCache& configCache() {
    static ConfigCache* cache = new ConfigCache;
    return *cache;
}

void setUpOcioLogging() {
    static std::once_flag once;
    std::call_once(once, [] {
        OCIO::SetLoggingLevel(OCIO::LOGGING_LEVEL_WARNING);
        OCIO::SetLoggingFunction(&ocioLogCallback);
    });
}

// A config is a small text file; anything else (a device, a pipe, a huge file) would make the
// parser block or read without end.
constexpr uint64_t kMaxConfigBytes = 64ull << 20;

void checkConfigFile(const std::string& path) {
    os::FileStatus status;
    if (os::statusOf(path, status) != 0) return;  // OCIO reports the missing file in its own words
    if (!status.isRegular()) throwError(format("'%s' is not a regular file", path.c_str()));
    if (status.size > kMaxConfigBytes)
        throwError(format("'%s' is %llu bytes, more than an OCIO config can be (%llu MiB)", path.c_str(),
                          static_cast<unsigned long long>(status.size),
                          static_cast<unsigned long long>(kMaxConfigBytes >> 20)));
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void applyRgb(const OCIO::CPUProcessor& cpu, float r, float g, float b, float out[3]) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    cpu.applyRGB(out);
}

// The tolerance is relative above 1 and absolute below. With `relative` 1e-4, an expected 16
// allows about 0.0016 and an expected 0.01 still allows about 0.0001.
bool closeTo(const float got[3], const float expected[3], float relative) {
    for (int i = 0; i < 3; ++i) {
        const float tolerance = std::max(std::fabs(expected[i]), 1.0f) * relative + 1e-6f;
        if (!(std::fabs(got[i] - expected[i]) <= tolerance)) return false;  // NaN fails too
    }
    return true;
}

}  // namespace

std::string configFileStamp(const std::string& path) {
    os::FileStatus status;
    if (os::statusOf(path, status) != 0) return "0:0";
    return format("%llu:%llu", static_cast<unsigned long long>(status.size),
                  static_cast<unsigned long long>(status.writeTimeNs));
}

OcioConfig loadConfig(const std::string& path) {
    setUpOcioLogging();
    if (startsWith(path, "ocio://"))
        throwError(
            format("'%s' names a built-in OCIO configuration; built-in configurations need OpenColorIO "
                   "2.2 or newer, this program uses %s",
                   path.c_str(), OCIO::GetVersion()));

    checkConfigFile(path);
    // The stamp is taken before parsing. If the file is rewritten in between, the new content is
    // stored under the old stamp and the next call parses again, instead of keeping old content
    // under a new stamp.
    const std::string stamp = configFileStamp(path);
    ConfigCache& cache = configCache();
    // Held during the parse too, so threads asking for the same file parse it once. If OCIO
    // throws, the lock is released and no entry is written.
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto found = cache.entries.find(path);
    if (found != cache.entries.end() && found->second.stamp == stamp) return found->second.config;

    OcioConfig config = OCIO::Config::CreateFromFile(path.c_str());
    cache.entries[path] = CachedConfig{stamp, config};
    return config;
}

OcioCpuProcessor getCpuProcessor(const OcioConfig& config, const std::string& source, const std::string& destination) {
    const OCIO::ConstProcessorRcPtr processor = config->getProcessor(source.c_str(), destination.c_str());
    if (processor->isNoOp()) return nullptr;
    return processor->getDefaultCPUProcessor();
}

int matrixFromProcessor(const OCIO::CPUProcessor& cpu, Matrix3& m) {
    // The answers to the three unit colours are the matrix columns. This also works behind an sRGB
    // curve, which maps 0 to 0 and 1 to 1.
    float column[3][3];
    applyRgb(cpu, 1, 0, 0, column[0]);
    applyRgb(cpu, 0, 1, 0, column[1]);
    applyRgb(cpu, 0, 0, 1, column[2]);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m[row * 3 + col] = column[col][row];

    // A 3x3 matrix cannot move black, so a processor with an offset fails both fits here.
    float zero[3];
    applyRgb(cpu, 0, 0, 0, zero);
    bool zeroOk = true;
    for (float z : zero) zeroOk = zeroOk && std::fabs(z) <= 1e-5f * 1.0f + 1e-6f;

    // The values 2 and 16 expose a processor that clamps or bends above 1, which the unit colours
    // alone would not show.
    static const float linearProbes[5][3] = {
        {0.18f, 0.5f, 0.9f}, {2.0f, 0.05f, 0.3f}, {0.01f, 0.02f, 0.7f}, {16.0f, 4.0f, 0.25f}, {0.3f, 0.3f, 0.3f}};
    bool matrixOk = zeroOk;
    for (const auto& c : linearProbes) {
        if (!matrixOk) break;
        float expected[3], got[3];
        applyMatrix(m, c, expected);
        applyRgb(cpu, c[0], c[1], c[2], got);
        matrixOk = closeTo(got, expected, 1e-4f);
    }
    if (matrixOk) return kFitMatrix;

    // These stay within 0 to 1 and fall on both sides of the curve's knee at 0.04045, so the
    // straight part and the power part are both tested.
    static const float encodedProbes[5][3] = {
        {0.5f, 0.2f, 0.8f}, {0.05f, 0.9f, 0.3f}, {0.02f, 0.01f, 0.6f}, {0.75f, 0.75f, 0.75f}, {0.003f, 0.1f, 0.4f}};
    bool srgbOk = zeroOk;
    for (const auto& c : encodedProbes) {
        if (!srgbOk) break;
        const float linear[3] = {srgbToLinear(c[0]), srgbToLinear(c[1]), srgbToLinear(c[2])};
        float expected[3], got[3];
        applyMatrix(m, linear, expected);
        applyRgb(cpu, c[0], c[1], c[2], got);
        srgbOk = closeTo(got, expected, 2e-4f);
    }
    return srgbOk ? kFitSrgbThenMatrix : kFitNone;
}

std::string toLower(const std::string& text) {
    std::string lowered = text;
    // std::tolower is undefined for negative values other than EOF, so bytes above 127 must go
    // through unsigned char.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

void ocioLogCallback(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The message is passed as an argument, so a percent sign in OCIO's text is not read as a
    // format.
    log("OCIO: %s", text.c_str());
}

}  // namespace quorin
