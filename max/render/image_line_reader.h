#pragma once

#include <vector>

#include "max/render/rgb_image.h"
#include "sdk/maxsdk/rendering_api.h"

namespace quorin::max {

// Hands an RgbImage to the host's frame buffer: red, green and blue as they are (infinities and
// NaNs as 0), alpha 1.
class ImageLineReader final : public MaxSDK::RenderingAPI::IFrameBufferReader {
public:
    ImageLineReader(const RgbImage& image, const Box2& region) : image_(image), region_(region) {}
    // False when y is not below the height or x + count exceeds the width.
    bool GetPixelLine(unsigned y, unsigned x, unsigned count, BMM_Color_fl* pixels) override;
    IPoint2 GetResolution() const override { return {int(image_.width), int(image_.height)}; }
    Box2 GetRegion() const override { return region_; }

private:
    const RgbImage& image_;
    Box2 region_;
};

// Hands float RGBA pixels (rows top to bottom) to the host's frame buffer the same way: the
// alpha given is not passed on.
class RgbaLineReader final : public MaxSDK::RenderingAPI::IFrameBufferReader {
public:
    RgbaLineReader(const std::vector<float>& rgba, uint32_t width, uint32_t height, const Box2& region)
        : rgba_(rgba), width_(width), height_(height), region_(region) {}
    // False when y is not below the height, x + count exceeds the width, or the pixels are fewer
    // than width x height.
    bool GetPixelLine(unsigned y, unsigned x, unsigned count, BMM_Color_fl* pixels) override;
    IPoint2 GetResolution() const override { return {int(width_), int(height_)}; }
    Box2 GetRegion() const override { return region_; }

private:
    const std::vector<float>& rgba_;
    uint32_t width_, height_;
    Box2 region_;
};

}  // namespace quorin::max
