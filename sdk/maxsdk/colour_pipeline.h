#pragma once

// The host's colour pipeline: whether colour management is on, the rendering colour space and
// OCIO configuration it uses, converters from its colour parameters into that space and
// between named spaces, the viewing pipelines that turn rendered pixels into display values,
// and the colours of physical quantities (black bodies) in the rendering space.

#include <cstddef>
#include <memory>

#include "sdk/maxsdk/max_types.h"

namespace MaxSDK::ColorManagement {

// A conversion of RGB pixels of 32-bit floats between two colour spaces.
class IColorConversion {
public:
    virtual ~IColorConversion();
    // Converts `count` pixels (three floats each); `in` and `out` may be the same.
    virtual void ConvertPixels(const float* in, float* out, size_t count) const = 0;
};

class IColorConverter {
public:
    virtual ~IColorConverter();
    // The conversion between two kinds of colour space (the host's codes; options null for the
    // defaults), owned by the converter; null when the host has none.
    virtual const IColorConversion* GetConversion(int source, int target, const void* options) = 0;
};

// A converter of blocks of pixels. Per side: the pixels, the channel count, the two format
// codes (3 and 3: 32-bit float), the pixel stride in bytes and the row stride (0: packed);
// then the width and height. Safe to call from several threads at once.
class IPixelConverter {
public:
    virtual ~IPixelConverter();
    virtual bool ConvertPixels(const void* source, int sourceChannels, int sourceFormat, int sourceLayout,
                               int sourcePixelStride, int sourceRowStride, void* target, int targetChannels,
                               int targetFormat, int targetLayout, int targetPixelStride, int targetRowStride,
                               int width, int height) const = 0;
};

// A viewing pipeline: the transform from rendered values to what a display shows.
class IColorPipeline {
public:
    virtual ~IColorPipeline();
    // Its pixel converter (formats 3, 3 and flags 0 for RGBA floats in and out); null when it has
    // none.
    virtual std::unique_ptr<IPixelConverter> GetPixelConverter(int inputFormat, int outputFormat, int flags) = 0;
};

// The pipeline configuration in use.
class IPipelineConfiguration {
public:
    virtual ~IPipelineConfiguration();
    // False in the gamma workflow (colour management off).
    virtual bool IsColorManaged() const = 0;
    virtual MSTR GetRenderingColorSpaceName() const = 0;
    // The OCIO configuration file as the host names it; empty when none.
    virtual MSTR GetOCIOConfigPath() const = 0;
    // The colour space the host keeps material colour parameters in.
    virtual MSTR GetParameterColorSpaceName() const = 0;
    // The colour space the OCIO configuration's file rules give for the file; empty when none.
    virtual MSTR GetColorSpaceFromFileRules(const MCHAR* path) const = 0;
};

class IColorPipelineMgr {
public:
    virtual ~IColorPipelineMgr();
    // Null before the host is up.
    static IColorPipelineMgr* GetInstance();

    // Null when there is none.
    virtual const IPipelineConfiguration* GetCurrentConfiguration() const = 0;
    // A converter for the current configuration; null when the host makes none.
    virtual std::unique_ptr<IColorConverter> CreateColorConverter() = 0;
    // The gamma of bitmaps that carry none of their own.
    virtual float GetDefaultGamma() const = 0;
    // A converter between two colour spaces named in the current configuration; null when the
    // host makes none.
    virtual std::unique_ptr<IColorConverter> CreateColorConverter(const MCHAR* sourceSpace,
                                                                  const MCHAR* targetSpace) = 0;
    // The viewing pipeline of a display target (2: the frame buffer; view and flags 0); null when
    // the host has none.
    virtual std::unique_ptr<IColorPipeline> GetViewingPipeline(int target, int view, int flags) = 0;

    // The colour of a black body at that temperature in kelvin, in the rendering space.
    virtual Color ColorFromTemperature(float kelvin) = 0;
};

}  // namespace MaxSDK::ColorManagement
