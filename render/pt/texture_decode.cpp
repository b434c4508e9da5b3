// Decoding the scene's texture files into its texture records, once per scene.
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>

#include "common/format.h"
#include "common/log.h"
#include "render/image/image_decoder.h"
#include "render/image/image_readers.h"
#include "render/pt/texture_decode.h"

namespace quorin {
namespace {

// The platform decoder returns 16-bit integer samples scaled to 0..1, which keep the encoding
// of their file, and float samples as stored, which are linear already. A 16-bit source gives
// exact multiples of 1/65535 only; any other value comes from a float source.
bool platformFloatsAreLinear(const std::vector<float>& rgba) {
    for (size_t i = 0; i < rgba.size(); ++i) {
        if (i % 4 == 3) continue;
        const float v = rgba[i];
        if (!(v >= 0.0f && v <= 1.0f)) return true;
        const long u = std::lround(double(v) * 65535.0);
        if (float(u) * (1.0f / 65535.0f) != v) return true;
    }
    return false;
}

std::string resolveTexturePath(const std::string& path, const std::string& baseFolder) {
    const std::filesystem::path p(path);
    if (p.is_absolute() || baseFolder.empty()) return path;
    return (std::filesystem::path(baseFolder) / p).string();
}

}  // namespace

uint64_t decodeSceneTextures(Scene& scene, const std::string& baseFolder) {
    uint64_t failures = 0;
    for (Texture& t : scene.textures) {
        if (t.pixelFormat != kPixelFormatNone) continue;
        const std::string path = resolveTexturePath(t.path, baseFolder);
        try {
            LoadedImage img = readImage(path, kMaxImageSide);
            t.width = img.width;
            t.height = img.height;
            if (!img.isFloat) {
                t.pixelFormat = kPixelFormatRgba8;
                t.pixels = std::move(img.rgba8);
            } else {
                t.pixelFormat = kPixelFormatRgba32f;
                t.pixels.resize(img.rgba32f.size() * sizeof(float));
                std::memcpy(t.pixels.data(), img.rgba32f.data(), t.pixels.size());
                // Float files hold linear values: an sRGB declaration means linear Rec.709.
                const bool linear = img.decoder != kPlatformDecoderName || platformFloatsAreLinear(img.rgba32f);
                if (linear && t.colourSpace == 1) t.colourSpace = 2;
            }
            log("texture %llu '%s': %s, %ux%u, %s decoder%s", (unsigned long long)t.id, t.name.c_str(), path.c_str(),
                t.width, t.height, img.decoder.c_str(), img.isFloat ? ", float" : "");
        } catch (const std::exception& e) {
            t.pixelFormat = kPixelFormatNone;
            t.pixels.clear();
            ++failures;
            log("warning: texture %llu '%s' not loaded (%s): its material bindings use the "
                "parameter values",
                (unsigned long long)t.id, t.name.c_str(), e.what());
        }
    }
    return failures;
}

}  // namespace quorin
