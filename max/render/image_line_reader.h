#pragma once

#include "max/render/rgb_image.h"
#include "platform/maxsdk/rendering_api.h"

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

}  // namespace quorin::max
