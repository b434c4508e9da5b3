/*
 * Hands out converters that know at most one conversion, a 3 x 3 matrix over float triples, and
 * maps a file name to a colour space by its ending. A converter copies the matrix held when it is
 * made, so a later change reaches only converters made afterwards. With no matrix set, a converter
 * is still made but finds no conversion.
 */
#include "platform/maxhost/fake_colour_pipeline.h"

#include <cwctype>

namespace quorin::maxhost {

namespace {

using MaxSDK::ColorManagement::IColorConversion;
using MaxSDK::ColorManagement::IColorConverter;

class MatrixConversion final : public IColorConversion {
public:
    explicit MatrixConversion(const FakeColourPipeline::Matrix& m) : m_(m) {}
    // The three inputs are read before the first output is written, so `in` and `out` may be the
    // same buffer.
    void ConvertPixels(const float* in, float* out, size_t count) const override {
        for (size_t i = 0; i < count; ++i, in += 3, out += 3) {
            const float r = in[0], g = in[1], b = in[2];
            out[0] = m_[0] * r + m_[1] * g + m_[2] * b;
            out[1] = m_[3] * r + m_[4] * g + m_[5] * b;
            out[2] = m_[6] * r + m_[7] * g + m_[8] * b;
        }
    }

private:
    FakeColourPipeline::Matrix m_;
};

class FakeConverter final : public IColorConverter {
public:
    explicit FakeConverter(const std::optional<FakeColourPipeline::Matrix>& m) {
        if (m) conversion_.emplace(*m);
    }
    const IColorConversion* GetConversion(int source, int target, const void* options) override {
        const bool known = source == FakeColourPipeline::kSwatchSource &&
                           target == FakeColourPipeline::kRenderingTarget && options == nullptr;
        // The pointer leads into this converter and dies with it.
        return known && conversion_ ? &*conversion_ : nullptr;
    }

private:
    std::optional<MatrixConversion> conversion_;
};

std::wstring lowered(std::wstring text) {
    for (wchar_t& c : text) c = wchar_t(std::towlower(wint_t(c)));
    return text;
}

}  // namespace

std::unique_ptr<IColorConverter> FakeColourPipeline::CreateColorConverter() {
    if (!configured) return nullptr;
    ++convertersMade;
    return std::make_unique<FakeConverter>(swatchConversion);
}

MSTR FakeColourPipeline::GetColorSpaceFromFileRules(const MCHAR* path) const {
    const std::wstring file = lowered(path ? path : L"");
    for (const auto& [ending, space] : fileRules) {
        const std::wstring end = lowered(ending);
        // The size test keeps the subtraction from wrapping: for "a.exr" and ".exr" the comparison
        // starts at 1. The first rule that fits wins.
        if (file.size() >= end.size() && file.compare(file.size() - end.size(), end.size(), end) == 0) return space;
    }
    return {};
}

}  // namespace quorin::maxhost
