/*
 * Turns the plain specs held by the manager into the SDK's converter objects on request. A lookup
 * by colour-space names yields a converter, which hands out a conversion for packed RGB floats;
 * the frame buffer's pipeline yields a pixel converter for strided images. Each object made copies
 * its spec, so later changes to the manager do not reach it. Requests outside the supported format
 * or target get null or false.
 */
#include "standin/maxhost/fake_colour_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>

namespace quorin::maxhost {

namespace {

using namespace MaxSDK::ColorManagement;

// The host's code for RGB(A) pixels of 32-bit floats: the only pixels a converter here takes,
// and the (source, target) code pair of the one conversion a converter answers.
constexpr int kFloatPixels = 3;
// The display target of the frame buffer.
constexpr int kFrameBuffer = 2;

// Reads all three inputs before it writes, so in and out may be the same array. With m = 0,1,0,
// 1,0,0, 0,0,1 the input (0.2, 0.5, 0.9) gives (0.5, 0.2, 0.9).
void applyMatrix(const Matrix3x3& m, const float in[3], float out[3]) {
    const float r = in[0], g = in[1], b = in[2];
    out[0] = m[0] * r + m[1] * g + m[2] * b;
    out[1] = m[3] * r + m[4] * g + m[5] * b;
    out[2] = m[6] * r + m[7] * g + m[8] * b;
}

class FakeConversion final : public IColorConversion {
public:
    explicit FakeConversion(ColourConversionSpec spec) : spec_(spec) {}
    void ConvertPixels(const float* in, float* out, size_t count) const override {
        for (size_t i = 0; i < count; ++i) {
            float rgb[3];
            applyMatrix(spec_.matrix, in + i * 3, rgb);
            // The square comes after the matrix and loses the sign: a channel of -0.5 leaves as
            // 0.25.
            for (float& c : rgb)
                if (spec_.squared) c *= c;
            std::memcpy(out + i * 3, rgb, sizeof rgb);
        }
    }

private:
    ColourConversionSpec spec_;
};

class FakeConverter final : public IColorConverter {
public:
    explicit FakeConverter(ColourConversionSpec spec) : conversion_(spec) {}
    const IColorConversion* GetConversion(int source, int target, const void* options) override {
        // The conversion belongs to this converter, so a caller must keep the converter alive
        // while using it.
        return source == kFloatPixels && target == kFloatPixels && !options ? &conversion_ : nullptr;
    }

private:
    FakeConversion conversion_;
};

class FakePixelConverter final : public IPixelConverter {
public:
    explicit FakePixelConverter(ViewingPipelineSpec spec) : spec_(spec) {}
    bool ConvertPixels(const void* source, int sourceChannels, int sourceFormat, int sourceLayout,
                       int sourcePixelStride, int sourceRowStride, void* target, int targetChannels, int targetFormat,
                       int targetLayout, int targetPixelStride, int targetRowStride, int width,
                       int height) const override {
        // A width or height of 0 passes this test and converts nothing, which counts as success.
        if (sourceChannels < 3 || targetChannels < 3 || sourceFormat != kFloatPixels || targetFormat != kFloatPixels ||
            sourceLayout != kFloatPixels || targetLayout != kFloatPixels || width < 0 || height < 0)
            return false;
        // A row stride of 0 means packed rows: pixels of 16 bytes at width 100 give 1600. Strides
        // count bytes, hence the char pointers below.
        const size_t inRow = sourceRowStride ? size_t(sourceRowStride) : size_t(sourcePixelStride) * width;
        const size_t outRow = targetRowStride ? size_t(targetRowStride) : size_t(targetPixelStride) * width;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto* in = reinterpret_cast<const float*>(static_cast<const char*>(source) + y * inRow +
                                                                size_t(x) * sourcePixelStride);
                auto* out =
                    reinterpret_cast<float*>(static_cast<char*>(target) + y * outRow + size_t(x) * targetPixelStride);
                float rgb[3];
                applyMatrix(spec_.matrix, in, rgb);
                // Read before the target pixel is written, so an image can be converted in place
                // when both sides share one layout. A source without alpha counts as opaque.
                const float alpha = sourceChannels > 3 ? in[3] : 1.0f;
                // Negative values are clamped first because pow of a negative base with a
                // fractional exponent is NaN. With gamma 2, 0.25 becomes 0.5; alpha gets neither
                // matrix nor gamma.
                for (int c = 0; c < 3; ++c) out[c] = std::pow(std::max(rgb[c], 0.0f), 1.0f / spec_.gamma);
                if (targetChannels > 3) out[3] = alpha;
            }
        }
        return true;
    }

private:
    ViewingPipelineSpec spec_;
};

class FakeViewingPipeline final : public IColorPipeline {
public:
    explicit FakeViewingPipeline(ViewingPipelineSpec spec) : spec_(spec) {}
    std::unique_ptr<IPixelConverter> GetPixelConverter(int inputFormat, int outputFormat, int flags) override {
        if (!spec_.hasConverter || inputFormat != kFloatPixels || outputFormat != kFloatPixels || flags != 0)
            return nullptr;
        return std::make_unique<FakePixelConverter>(spec_);
    }

private:
    ViewingPipelineSpec spec_;
};

std::wstring lowered(std::wstring text) {
    for (wchar_t& c : text) c = wchar_t(std::towlower(wint_t(c)));
    return text;
}

}  // namespace

std::unique_ptr<IColorConverter> FakeColourPipeline::CreateColorConverter() {
    return CreateColorConverter(parameterSpace.c_str(), renderingSpace.c_str());
}

std::unique_ptr<IColorConverter> FakeColourPipeline::CreateColorConverter(const MCHAR* sourceSpace,
                                                                          const MCHAR* targetSpace) {
    // Null names are turned away before the key is built, since a std::wstring cannot be made from
    // a null pointer.
    if (!configured || !sourceSpace || !targetSpace) return nullptr;
    // The key has a direction and is case-sensitive: a conversion given for A to B does not answer
    // B to A.
    const auto found = conversions.find({sourceSpace, targetSpace});
    if (found == conversions.end()) return nullptr;
    return std::make_unique<FakeConverter>(found->second);
}

std::unique_ptr<IColorPipeline> FakeColourPipeline::GetViewingPipeline(int target, int view, int flags) {
    if (!viewingPipeline || target != kFrameBuffer || view != 0 || flags != 0) return nullptr;
    return std::make_unique<FakeViewingPipeline>(*viewingPipeline);
}

MSTR FakeColourPipeline::GetColorSpaceFromFileRules(const MCHAR* path) const {
    const std::wstring file = lowered(path ? path : L"");
    for (const auto& [ending, space] : fileRules) {
        const std::wstring end = lowered(ending);
        // The size test comes first so that the unsigned subtraction cannot wrap. For "Sky.EXR"
        // and ".exr" the comparison starts at 7 - 4 = 3 and matches; an empty ending matches every
        // path.
        if (file.size() >= end.size() && file.compare(file.size() - end.size(), end.size(), end) == 0) return space;
    }
    return {};
}

}  // namespace quorin::maxhost
