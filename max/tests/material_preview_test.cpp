// The material editor's swatch: the checker, the shaded sphere, and the offline session that
// hands it to the host's frame buffer.
#include <cmath>
#include <limits>

#include "common/scene/material_block.h"
#include "max/objects/material_params.h"
#include "max/render/image_line_reader.h"
#include "max/render/material_preview.h"
#include "max/render/quorin_renderer.h"
#include "max/tests/plugin_objects.h"
#include "standin/maxhost/fake_render_ui.h"
#include "standin/maxhost/fake_scene.h"

namespace quorin::max {
namespace {

using namespace material_param;
using testing::create;
using testing::Owned;

// Reads three floats straight from the image's storage, so x and y have to lie inside the image.
Color at(const RgbImage& image, uint32_t x, uint32_t y) {
    const float* p = image.pixel(x, y);
    return Color(p[0], p[1], p[2]);
}

// A material that reflects nothing of the lights: what the sphere shows is emission and what
// shows through it.
Material dark() {
    Material m;
    m.base_color = {0, 0, 0};
    m.specular_weight = 0;
    return m;
}

TEST(MaterialPreview, TheBackgroundIsAnEightPixelChecker) {
    const RgbImage image = drawMaterialPreview(makeDefaultMaterial(), 64, 48);
    // Three floats a pixel, without alpha or row padding: 64 * 48 * 3 = 9216.
    ASSERT_EQ(image.rgb.size(), 64u * 48 * 3);
    struct Case {
        uint32_t x, y;
        float value;
    };
    // The value follows the parity of x / 8 + y / 8 in whole numbers: even is 0.08, odd 0.25. (55,
    // 47) gives 6 + 5 = 11, so 0.25; its neighbour (56, 47) gives 7 + 5 = 12, so 0.08. The points
    // lie towards two corners, where the sphere does not cover the checker.
    for (const Case c : {Case{0, 0, 0.08f}, Case{7, 7, 0.08f}, Case{8, 0, 0.25f}, Case{15, 7, 0.25f}, Case{0, 8, 0.25f},
                         Case{8, 8, 0.08f}, Case{63, 47, 0.08f}, Case{56, 47, 0.08f}, Case{55, 47, 0.25f}})
        EXPECT_EQ(at(image, c.x, c.y), Color(c.value, c.value, c.value)) << c.x << "," << c.y;
}

TEST(MaterialPreview, TheSphereIsShadedByTheKeyAndFillLights) {
    // At the sphere's centre N = V = (0, 0, 1): N.L is 0.7 / |(-0.45, 0.55, 0.7)| for the key and
    // 0.5 / |(0.7, -0.1, 0.5)| for the fill. A diffuse grey of 0.5, no specular layer.
    Material m;
    m.base_color = {0.5f, 0.5f, 0.5f};
    m.specular_weight = 0;
    // The squared lengths are 0.2025 + 0.3025 + 0.49 = 0.995 and 0.49 + 0.01 + 0.25 = 0.75, so the
    // cosines are about 0.702 and 0.577.
    const float key = 0.7f / std::sqrt(0.995f), fill = 0.5f / std::sqrt(0.75f);
    // A constant light of 0.35 times the grey, then the Lambert term, grey / pi * cosine, times
    // 2.6 for the key and 0.6 for the fill: about 0.175 + 0.290 + 0.055 = 0.521.
    const float expected = 0.5f * 0.35f + 0.5f * key / 3.1415927f * 2.6f + 0.5f * fill / 3.1415927f * 0.6f;
    // The size has to be odd: pixel (4, 4) then has its centre at 4.5, the exact middle of 9. With
    // an even size no pixel centre has the normal (0, 0, 1) that the expected value assumes.
    const RgbImage centred = drawMaterialPreview(m, 9, 9);
    EXPECT_NEAR(at(centred, 4, 4).r, expected, 1e-5);
    // A 1 x 1 swatch: the only pixel centre is the sphere's centre.
    const RgbImage one = drawMaterialPreview(m, 1, 1);
    ASSERT_EQ(one.rgb.size(), 3u);
    // Compared exactly, because the same normal has to give the same colour whatever the size of
    // the swatch.
    EXPECT_EQ(at(one, 0, 0), at(centred, 4, 4));

    // The key light comes from the upper left: brighter there than lower right.
    const RgbImage image = drawMaterialPreview(m, 64, 64);
    // The pixel centres are 11.5 before and 12.5 past the middle on both axes, so they are not
    // quite mirror images; only the order of the two values is tested.
    EXPECT_GT(at(image, 20, 20).r, at(image, 44, 44).r);
    // Values above 1 stay.
    Material shiny;
    // Roughness 0 concentrates the highlight, and the specular layer keeps its default weight,
    // unlike m above. If the swatch were clamped, the maximum would stop at 1 and the strict
    // comparison below would fail.
    shiny.specular_roughness = 0;
    float brightest = 0;
    const RgbImage highlight = drawMaterialPreview(shiny, 64, 64);
    for (float v : highlight.rgb) brightest = std::max(brightest, v);
    EXPECT_GT(brightest, 1.0f);
}

TEST(MaterialPreview, TheCheckerShowsThroughAsMuchAsTheSphereTransmits) {
    struct Case {
        const char* what;
        float opacity, transmission;
        float seen;  // of the checker, through the sphere
    };
    // With the checker's values of 0.08 and 0.25, full transmission leaves 0.072 and 0.225, while
    // an opacity of 0 leaves them unchanged.
    const Case cases[] = {
        {"opaque", 1, 0, 0.0f},
        {"cut out", 0, 0, 1.0f},
        {"transmissive", 1, 1, 0.9f},
    };
    for (const Case& c : cases) {
        // Starting from black makes the pixel equal to the checker's share alone; any reflected
        // light would break the 1e-6 tolerance, most plainly in the opaque case, which expects 0.
        Material m = dark();
        m.geometry_opacity = c.opacity;
        m.transmission_weight = c.transmission;
        const RgbImage image = drawMaterialPreview(m, 64, 64);
        // Pixels (27, 27) and (27, 35) lie on the sphere over checker squares of both values.
        EXPECT_NEAR(at(image, 27, 27).r, c.seen * 0.08f, 1e-6) << c.what;
        // A second checker value is needed to tell a share of the background from a constant
        // colour.
        EXPECT_NEAR(at(image, 27, 35).r, c.seen * 0.25f, 1e-6) << c.what;
    }
}

TEST(MaterialPreview, EmissionAddsItsColourUpToAHundredNits) {
    // The share is luminance / 100, held at 1: 50 gives a red of 0.2 * 0.5 = 0.1, and 500 gives
    // the same as 100.
    for (const auto& [luminance, share] :
         {std::pair{0.0f, 0.0f}, std::pair{50.0f, 0.5f}, std::pair{100.0f, 1.0f}, std::pair{500.0f, 1.0f}}) {
        Material m = dark();
        m.emission_luminance = luminance;
        m.emission_color = {0.2f, 0.4f, 0.6f};
        // Pixel (8, 8) of 16 is half a pixel off the middle on both axes. That does no harm here,
        // as the expected emission does not depend on the normal.
        const Color centre = at(drawMaterialPreview(m, 16, 16), 8, 8);
        EXPECT_NEAR(centre.r, 0.2f * share, 1e-6) << luminance;
        EXPECT_NEAR(centre.b, 0.6f * share, 1e-6) << luminance;
    }
}

class MaterialPreviewOfHostMaterials : public testing::PluginObjectsTest {};

// A material of another class, as the host's Standard material would be.
class OtherMaterial final : public Mtl {};

TEST_F(MaterialPreviewOfHostMaterials, AQuorinMaterialIsDrawnWithItsParametersAnyOtherGrey) {
    Owned<QuorinMaterial> red = create<QuorinMaterial>(materialClassDesc);
    red->GetParamBlock(0)->SetValue(base_color, 0, Color(1, 0, 0));
    const Color centre = at(renderMaterialPreview(red.get(), 0, 16, 16), 8, 8);
    // A ratio and not a green of 0, because the specular layer is still on and can add light to
    // the other channels.
    EXPECT_GT(centre.r, 4 * centre.g);

    const RgbImage grey = drawMaterialPreview(makeDefaultMaterial(), 16, 16);
    // Whole images are compared, so no material and a material of a foreign class must match the
    // default in every pixel.
    EXPECT_EQ(renderMaterialPreview(nullptr, 0, 16, 16).rgb, grey.rgb);
    Owned<OtherMaterial> other(new OtherMaterial());
    EXPECT_EQ(renderMaterialPreview(other.get(), 0, 16, 16).rgb, grey.rgb);
}

TEST_F(MaterialPreviewOfHostMaterials, ItsColoursAreBroughtIntoTheRenderingSpace) {
    // A rendering space whose conversion from the host's colours swaps red and blue.
    maxhost::FakeColourPipeline& pipeline = host.colourPipeline();
    pipeline.configured = true;
    pipeline.renderingSpace = L"ACEScg";
    pipeline.parameterSpace = L"sRGB";
    // The key is the pair (from, to). The matrix is symmetric, so the result is the same whether
    // it is applied by rows or by columns.
    pipeline.conversions[{L"sRGB", L"ACEScg"}] = {maxhost::Matrix3x3{0, 0, 1, 0, 1, 0, 1, 0, 0}};
    Owned<QuorinMaterial> glowing = create<QuorinMaterial>(materialClassDesc);
    IParamBlock2& block = *glowing->GetParamBlock(0);
    block.SetValue(base_color, 0, Color(0, 0, 0));
    block.SetValue(specular_weight, 0, 0.0f);
    // At 100 the emission colour counts in full, and with base and specular off the pixel is the
    // converted colour itself: (0.7, 0.2, 0) becomes (0, 0.2, 0.7).
    block.SetValue(emission_luminance, 0, 100.0f);
    block.SetValue(emission_color, 0, Color(0.7f, 0.2f, 0.0f));
    EXPECT_EQ(at(renderMaterialPreview(glowing.get(), 0, 16, 16), 8, 8), Color(0.0f, 0.2f, 0.7f));
    // The conversion stays registered and the material is untouched, so the second swatch shows
    // that the switch alone decides.
    pipeline.managed = false;  // the gamma workflow: colours as they are
    EXPECT_EQ(at(renderMaterialPreview(glowing.get(), 0, 16, 16), 8, 8), Color(0.7f, 0.2f, 0.0f));
}

TEST(ImageLineReader, HandsOverFiniteRgbWithAlphaOne) {
    RgbImage image{3,
                   2,
                   {1, 2, 3, std::numeric_limits<float>::infinity(), -5, std::nanf(""), 7, 8, 9, 10, 11, 12, 13, 14, 15,
                    16, 17, 18}};
    // The region is reported back but does not limit reading: the first line below is read from x
    // = 0 and succeeds.
    ImageLineReader reader(image, Box2{1, 0, 2, 1});
    EXPECT_EQ(reader.GetResolution(), (IPoint2{3, 2}));
    EXPECT_EQ(reader.GetRegion(), (Box2{1, 0, 2, 1}));
    BMM_Color_fl line[3];
    ASSERT_TRUE(reader.GetPixelLine(0, 0, 3, line));
    EXPECT_EQ(line[1].r, 0.0f);  // infinity
    // Only values that are not finite become 0; a negative one passes through.
    EXPECT_EQ(line[1].g, -5.0f);
    EXPECT_EQ(line[1].b, 0.0f);  // NaN
    EXPECT_EQ(line[2].r, 7.0f);
    for (const BMM_Color_fl& p : line) EXPECT_EQ(p.a, 1.0f);
    // The arguments are row, first column and count. The pixel at column 2 arrives in line[0],
    // since the output is filled from its start.
    ASSERT_TRUE(reader.GetPixelLine(1, 2, 1, line));
    EXPECT_EQ(line[0].b, 18.0f);
    EXPECT_FALSE(reader.GetPixelLine(2, 0, 1, line));
    // Columns 2 and 3 are asked for, but the width is 3: a line that fits only in part is refused
    // as a whole.
    EXPECT_FALSE(reader.GetPixelLine(0, 2, 2, line));
    // In 32 bits 0xffffffff + 2 wraps round to 1, so a bounds check that simply adds start and
    // count would let this through.
    EXPECT_FALSE(reader.GetPixelLine(0, 0xffffffffu, 2, line));
}

TEST(RgbaLineReader, DropsTheAlphaAndRefusesAShortImage) {
    // The stored alpha is 9, so one that leaked through could not be mistaken for the 1 expected.
    const std::vector<float> rgba = {
        1, 2, 3, 9, std::nanf(""), 5, -std::numeric_limits<float>::infinity(), 9, 7, 8, 9, 9, 10, 11, 12, 9};
    RgbaLineReader reader(rgba, 2, 2, Box2{0, 1, 1, 1});
    EXPECT_EQ(reader.GetResolution(), (IPoint2{2, 2}));
    EXPECT_EQ(reader.GetRegion(), (Box2{0, 1, 1, 1}));
    BMM_Color_fl line[2];
    ASSERT_TRUE(reader.GetPixelLine(0, 0, 2, line));
    EXPECT_EQ(line[0].a, 1.0f) << "the server's alpha is not passed on";
    EXPECT_EQ(line[1].r, 0.0f);
    EXPECT_EQ(line[1].g, 5.0f);
    EXPECT_EQ(line[1].b, 0.0f);
    ASSERT_TRUE(reader.GetPixelLine(1, 1, 1, line));
    EXPECT_EQ(line[0].b, 12.0f);
    EXPECT_FALSE(reader.GetPixelLine(2, 0, 1, line));
    EXPECT_FALSE(reader.GetPixelLine(0, 1, 2, line));
    // One float short of 2 * 2 * 4 = 16. Even the first pixel, whose values are all there, is
    // refused.
    const std::vector<float> shortImage(15, 0.0f);
    RgbaLineReader incomplete(shortImage, 2, 2, Box2{});
    EXPECT_FALSE(incomplete.GetPixelLine(0, 0, 1, line));
}

// The host renders a sample slot: the renderer's offline session picks the material of the
// sample scene and hands the swatch to the frame buffer, with no render server.
class SampleSlotRender : public testing::PluginObjectsTest {
protected:
    // The target type is set before a test creates its session; it marks the render as one for the
    // material editor.
    SampleSlotRender() { context.targetType = maxhost::FakeSessionContext::RenderTargetType_MaterialEditor; }
    // Sample objects: the first without a material, the second with it.
    void addSampleObjects(bool withMaterial) {
        auto* sphere = new TriObject();
        sample.addNode(L"no material", sphere);
        if (withMaterial) sample.addNode(L"sphere", sphere).setMaterial(material.get());
    }
    Owned<QuorinRenderer> renderer{new QuorinRenderer(false)};
    Owned<QuorinMaterial> material = create<QuorinMaterial>(materialClassDesc);
    // Has to stay declared before the context, which is built from it: members are initialised in
    // the order of declaration.
    maxhost::FakeScene sample;
    maxhost::FakeSessionContext context{sample};
};

TEST_F(SampleSlotRender, TheSwatchOfTheFirstNodeWithAMaterialGoesToTheFrameBuffer) {
    material->GetParamBlock(0)->SetValue(emission_luminance, 0, 100.0f);
    material->GetParamBlock(0)->SetValue(emission_color, 0, Color(0, 0, 5));
    addSampleObjects(true);
    sample.output.width = 24;
    sample.output.height = 16;
    // The region is passed on to the frame buffer, yet the loop below expects all 24 * 16 pixels
    // to be filled, also those outside it.
    sample.output.region = Box2{2, 3, 20, 10};
    auto session = renderer->CreateOfflineSession(context);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->TranslateScene(0));
    ASSERT_TRUE(session->RenderOfflineFrame(0));
    const maxhost::RecordingFrameBuffer& frame = context.frameBuffer;
    EXPECT_EQ(frame.frames, 1);
    EXPECT_TRUE(frame.complete);
    EXPECT_EQ(frame.width, 24);
    EXPECT_EQ(frame.height, 16);
    EXPECT_EQ(frame.region, (Box2{2, 3, 20, 10}));
    EXPECT_EQ(context.displayUpdates, 1);
    EXPECT_TRUE(context.logger.messages.empty());
    // Drawn by the same function, so this test covers the choice of material and the delivery of
    // the pixels, not the shading.
    const RgbImage expected = renderMaterialPreview(material.get(), 0, 24, 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 24; ++x) {
            const BMM_Color_fl& p = frame.pixels[y * 24 + x];
            ASSERT_EQ(Color(p.r, p.g, p.b), at(expected, x, y)) << x << "," << y;
            ASSERT_EQ(p.a, 1.0f);
        }
    // Pixel (12, 8) is at the middle of the swatch. Emission alone brings 5 there, and the light
    // the material reflects lifts it above that.
    EXPECT_GT(frame.pixels[8 * 24 + 12].b, 5.0f);  // the emissive sphere
}

TEST_F(SampleSlotRender, WithoutAMaterialOrASizeTheSwatchIsOneGreyPixel) {
    addSampleObjects(false);
    // Zero and a negative size both have to end up as 1, or there would be no pixel to deliver.
    sample.output.width = 0;
    sample.output.height = -4;
    auto session = renderer->CreateOfflineSession(context);
    ASSERT_TRUE(session->TranslateScene(0));
    ASSERT_TRUE(session->RenderOfflineFrame(0));
    ASSERT_EQ(context.frameBuffer.pixels.size(), 1u);
    const BMM_Color_fl& p = context.frameBuffer.pixels[0];
    EXPECT_EQ(Color(p.r, p.g, p.b), at(drawMaterialPreview(makeDefaultMaterial(), 1, 1), 0, 0));
}

}  // namespace
}  // namespace quorin::max
