// The Quorin Material as a host object: its block, viewport answers, sub-maps, scene-file chunks,
// change messages, clones and resets, and its CPU shading.
#include <cmath>
#include <optional>
#include <utility>

#include "common/utf8.h"
#include "max/core/plugin_resources.h"
#include "max/objects/material_params.h"
#include "max/objects/preview_shading.h"
#include "max/tests/plugin_objects.h"
#include "standin/maxhost/fake_panels.h"

namespace quorin::max {
namespace {

using namespace material_param;
using maxhost::FakeColorMap;
using testing::create;
using testing::Owned;

// Drives the Quorin Material the way the host does: values go in through its parameter block or
// its setters, and come out through the viewport answers, the scene material, saved chunks, clones
// and shaded points. The fixture makes a new material for each test and block() reaches its
// parameters. Viewport getters pick up a changed value by themselves, while the shading test calls
// Update() before Shade(), which works from cached parameters. The tests without the fixture check
// the block's description and the shading functions directly, with no material object involved.
class QuorinMaterialObject : public testing::PluginObjectsTest {
protected:
    Owned<QuorinMaterial> material = create<QuorinMaterial>(materialClassDesc);
    // Fetched anew on each call, because the block can be replaced or deleted. It must not be
    // called once the block is gone, as GetParamBlock then returns null.
    IParamBlock2& block() { return *material->GetParamBlock(0); }
    // A colour map of the host for a slot, owned by whoever refers to it.
    FakeColorMap* colourMap(AColor colour) {
        // The map starts without an owner. Setting it into a slot makes the block refer to it; a
        // map that no slot takes has to be deleted by the test itself.
        auto* map = new FakeColorMap();
        map->colour = colour;
        return map;
    }
};

TEST_F(QuorinMaterialObject, ANewMaterialShowsItsDefaultsInTheViewports) {
    // These follow from the block's defaults: the base colour 0.8 at weight 1, a specular of 0.04
    // from the IOR 1.5 as (0.5 / 2.5) squared, a shininess of 1 less the roughness 0.3, and a
    // strength of half the specular weight.
    EXPECT_EQ(material->GetDiffuse(), Color(0.8f, 0.8f, 0.8f));
    EXPECT_EQ(material->GetAmbient(), Color(0.8f, 0.8f, 0.8f));
    EXPECT_EQ(material->GetSpecular(), Color(0.04f, 0.04f, 0.04f));
    EXPECT_FLOAT_EQ(material->GetShininess(), 0.7f);
    EXPECT_FLOAT_EQ(material->GetShinStr(), 0.5f);
    EXPECT_FLOAT_EQ(material->GetXParency(), 0.0f);
}

TEST_F(QuorinMaterialObject, ViewportAnswersFollowTheParameters) {
    struct Case {
        const char* what;
        float metalness, transmission, opacity, roughness, specularWeight, baseWeight;
        float transparency, shininess, shineStrength;
        Color diffuse;
    };
    // Transparency is 0.8 of the transmission plus what is cut out: full transmission gives 0.8,
    // and with opacity 0 the sum of 1.8 stops at 0.95. Metalness 1 removes the transmission.
    // Shininess is 1 less the roughness, held between 0 and 1, so 1.5 gives 0 and -0.5 gives 1.
    // The base weight scales the diffuse colour: 0.5 turns 0.4 into 0.2.
    const Case cases[] = {
        {"transmissive", 0, 1, 1, 0.3f, 1, 1, 0.8f, 0.7f, 0.5f, Color(0.4f, 0.2f, 0.1f)},
        {"transmissive and cut out: 1.8 clamped", 0, 1, 0, 0.3f, 1, 1, 0.95f, 0.7f, 0.5f, Color(0.4f, 0.2f, 0.1f)},
        {"metal does not transmit", 1, 1, 1, 0, 2, 0.5f, 0.0f, 1.0f, 1.0f, Color(0.2f, 0.1f, 0.05f)},
        {"half cut out, rough past 1", 0, 0, 0.5f, 1.5f, 0, 1, 0.5f, 0.0f, 0.0f, Color(0.4f, 0.2f, 0.1f)},
        {"opacity past 1", 0, 0, 2, -0.5f, 1, 1, 0.0f, 1.0f, 0.5f, Color(0.4f, 0.2f, 0.1f)},
    };
    for (const Case& c : cases) {
        // Each value a case depends on is set again in each round, since the material is shared
        // and would otherwise keep those of the case before.
        block().SetValue(base_color, 0, Color(0.4f, 0.2f, 0.1f));
        block().SetValue(base_metalness, 0, c.metalness);
        block().SetValue(transmission_weight, 0, c.transmission);
        block().SetValue(geometry_opacity, 0, c.opacity);
        block().SetValue(specular_roughness, 0, c.roughness);
        block().SetValue(specular_weight, 0, c.specularWeight);
        block().SetValue(base_weight, 0, c.baseWeight);
        // There is no Update() before these getters: a change of the block alone must be enough to
        // make them answer with the new values.
        EXPECT_FLOAT_EQ(material->GetXParency(), c.transparency) << c.what;
        EXPECT_FLOAT_EQ(material->GetShininess(), c.shininess) << c.what;
        EXPECT_FLOAT_EQ(material->GetShinStr(), c.shineStrength) << c.what;
        const Color diffuse = material->GetDiffuse();
        EXPECT_FLOAT_EQ(diffuse.r, c.diffuse.r) << c.what;
        EXPECT_FLOAT_EQ(diffuse.b, c.diffuse.b) << c.what;
    }
    // The setter writes through to the parameter, so the block and not a separate member holds the
    // colour.
    material->SetDiffuse(Color(0.1f, 0.2f, 0.3f), 0);
    EXPECT_EQ(block().GetColor(base_color), Color(0.1f, 0.2f, 0.3f));
}

TEST_F(QuorinMaterialObject, ReadsEveryParameterIntoASceneMaterial) {
    // The value, the parameter and the member read back share one index across values, floats and
    // read, so the three lists must stay in the same order. The numbers all differ, and two
    // parameters read into each other's members would show.
    const float values[] = {0.9f,   0.25f, 0.4f,  0.6f, 0.55f, 1.7f,   0.35f,
                            200.0f, 0.45f, 0.15f, 2.1f, 0.65f, 120.0f, 0.75f};
    const ParamID floats[] = {base_weight,         base_metalness,     base_diffuse_roughness,
                              specular_weight,     specular_roughness, specular_ior,
                              transmission_weight, transmission_depth, coat_weight,
                              coat_roughness,      coat_ior,           coat_darkening,
                              emission_luminance,  geometry_opacity};
    for (size_t i = 0; i < std::size(floats); ++i) ASSERT_TRUE(block().SetValue(floats[i], 0, values[i]));
    const ParamID colours[] = {base_color, specular_color, transmission_color, coat_color, emission_color};
    // The red part tells the colours apart: 0.1 for the first up to 0.5 for the fifth.
    for (size_t i = 0; i < std::size(colours); ++i)
        block().SetValue(colours[i], 0, Color(0.1f * float(i + 1), 0.5f, 0.0f));
    block().SetValue(geometry_thin_walled, 0, 1);

    Material m;
    // Leftovers in the target show that reading starts from a new material and not from what the
    // caller had there.
    m.name = "stale";
    m.reserved37 = 5;
    // The third argument is the size of a system unit in metres.
    readMaterialParams(material.get(), 0, 0.01, m);
    const float read[] = {m.base_weight,         m.base_metalness,     m.base_diffuse_roughness,
                          m.specular_weight,     m.specular_roughness, m.specular_ior,
                          m.transmission_weight, m.transmission_depth, m.coat_weight,
                          m.coat_roughness,      m.coat_ior,           m.coat_darkening,
                          m.emission_luminance,  m.geometry_opacity};
    // Of the fourteen values only the transmission depth is a length: 200 units of 0.01 m become
    // 2. The luminance of 120 passes through unscaled.
    for (size_t i = 0; i < std::size(floats); ++i)
        EXPECT_FLOAT_EQ(read[i], floats[i] == transmission_depth ? 2.0f : values[i]) << "parameter " << floats[i];
    const Rgb readColours[] = {m.base_color, m.specular_color, m.transmission_color, m.coat_color, m.emission_color};
    for (size_t i = 0; i < std::size(colours); ++i)
        EXPECT_EQ(readColours[i], (Rgb{0.1f * float(i + 1), 0.5f, 0.0f})) << "colour " << colours[i];
    // The block holds a flag as an integer; the scene material has it as a float.
    EXPECT_EQ(m.geometry_thin_walled, 1.0f);
    // Everything else is the new material's.
    EXPECT_EQ(m.name, "");
    EXPECT_EQ(m.reserved37, Material().reserved37);
    EXPECT_EQ(m.geometry_normal_strength, 1.0f);

    // No block, or not a Quorin Material: the defaults.
    m.base_weight = 0.1f;
    // The base weight was just set to 0.1, so the 1 below can only come from the reset to
    // defaults.
    readMaterialParams(nullptr, 0, 1.0, m);
    EXPECT_EQ(m.base_weight, 1.0f);
    // Created with TRUE, as for loading from a file, the material has no parameter block yet. Both
    // the reading and the viewport answers have to cope with that state.
    Owned<QuorinMaterial> loading = create<QuorinMaterial>(materialClassDesc, TRUE);
    m.base_weight = 0.1f;
    readMaterialParams(loading.get(), 0, 1.0, m);
    EXPECT_EQ(m.base_weight, 1.0f);
    EXPECT_FLOAT_EQ(loading->GetDiffuse().r, 0.8f);
}

TEST_F(QuorinMaterialObject, FifteenSlotsHoldTheSubMaps) {
    EXPECT_EQ(material->NumSubTexmaps(), 15);
    const MCHAR* names[] = {L"base_weight",      L"base_color",         L"base_metalness",      L"specular_weight",
                            L"specular_color",   L"specular_roughness", L"transmission_weight", L"transmission_color",
                            L"coat_weight",      L"coat_color",         L"coat_roughness",      L"emission_color",
                            L"geometry_opacity", L"geometry_normal",    L"geometry_coat_normal"};
    // The bindings have gaps, so a slot number cannot stand in for one and the table has to
    // translate it.
    const uint32_t bindings[] = {0, 1, 4, 6, 7, 10, 14, 15, 19, 20, 23, 26, 29, 33, 34};
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(material->GetSubTexmapSlotName(i), names[i]);
        EXPECT_EQ(materialMapSlot(i).binding, bindings[i]);
        // The parameter ids of the maps run from 100 to 114 in slot order, which ties a slot to
        // its parameter by a plain offset.
        EXPECT_EQ(materialMapSlot(i).paramId, 100 + i);
        // Five slots carry colours, the last two carry normals, and the remaining eight are single
        // weights, roughnesses or the like.
        EXPECT_EQ(materialMapSlot(i).colour, i == 1 || i == 4 || i == 7 || i == 9 || i == 11) << i;
        EXPECT_EQ(materialMapSlot(i).normalMap, i >= 13) << i;
    }
    // The lookup holds the index within the table, -3 going to slot 0 and 99 to slot 14. The
    // material's own methods below differ: outside the slots they answer with an empty name or
    // null.
    EXPECT_EQ(materialMapSlot(-3).paramId, 100);
    EXPECT_EQ(materialMapSlot(99).paramId, 114);
    EXPECT_EQ(material->GetSubTexmapSlotName(20), L"");

    FakeColorMap* map = colourMap(AColor(1, 0, 0));
    // Slot 4 and the parameter specular_color_map are two ways to the same reference, so what is
    // set through one is read through the other.
    material->SetSubTexmap(4, map);
    EXPECT_EQ(material->GetSubTexmap(4), map);
    EXPECT_EQ(block().GetTexmap(specular_color_map), map);
    FakeColorMap* stray = colourMap(AColor());
    // 15 is the first index past the end. The call must leave no reference behind, which the empty
    // list of dependents confirms; the map is then still the test's to delete.
    material->SetSubTexmap(15, stray);  // no such slot
    EXPECT_EQ(material->GetSubTexmap(15), nullptr);
    EXPECT_TRUE(stray->Dependents().empty());
    stray->DeleteThis();
    EXPECT_EQ(material->GetSubTexmap(-1), nullptr);
    EXPECT_EQ(material->GetRefTarget(), material.get());
}

// Stored scenes find their values by the parameters' ids and names and take the defaults for
// what they lack: these stay as they were, in the order of the description.
TEST(MaterialParamBlock, KeepsTheIdsNamesTypesDefaultsAndRangesStoredScenesRelyOn) {
    struct Case {
        ParamID id;
        const MCHAR* name;
        ParamType2 type;
        ParamValue fallback;
        // Empty for colours, the flag and the maps, which have no range.
        std::optional<std::pair<float, float>> range;
    };
    const Color white(1, 1, 1);
    const std::pair<float, float> unit{0.0f, 1.0f}, ior{1.0f, 3.0f}, open{0.0f, 1e9f};
    // The rows are compared by position, so their order is part of what is checked. A new
    // parameter needs a row at its place in the description, with the default that a scene stored
    // without it should get.
    const Case cases[] = {
        {base_weight, L"base_weight", TYPE_FLOAT, 1.0f, unit},
        {base_color, L"base_color", TYPE_RGBA, Color(0.8f, 0.8f, 0.8f), {}},
        {base_metalness, L"base_metalness", TYPE_FLOAT, 0.0f, unit},
        {base_diffuse_roughness, L"base_diffuse_roughness", TYPE_FLOAT, 0.0f, unit},
        {specular_weight, L"specular_weight", TYPE_FLOAT, 1.0f, unit},
        {specular_color, L"specular_color", TYPE_RGBA, white, {}},
        {specular_roughness, L"specular_roughness", TYPE_FLOAT, 0.3f, unit},
        {specular_ior, L"specular_ior", TYPE_FLOAT, 1.5f, ior},
        {transmission_weight, L"transmission_weight", TYPE_FLOAT, 0.0f, unit},
        {transmission_color, L"transmission_color", TYPE_RGBA, white, {}},
        {transmission_depth, L"transmission_depth", TYPE_WORLD, 0.0f, open},
        {coat_weight, L"coat_weight", TYPE_FLOAT, 0.0f, unit},
        {coat_color, L"coat_color", TYPE_RGBA, white, {}},
        {coat_roughness, L"coat_roughness", TYPE_FLOAT, 0.0f, unit},
        {coat_ior, L"coat_ior", TYPE_FLOAT, 1.6f, ior},
        {coat_darkening, L"coat_darkening", TYPE_FLOAT, 1.0f, unit},
        {emission_luminance, L"emission_luminance", TYPE_FLOAT, 0.0f, open},
        {emission_color, L"emission_color", TYPE_RGBA, white, {}},
        {geometry_opacity, L"geometry_opacity", TYPE_FLOAT, 1.0f, unit},
        {geometry_thin_walled, L"geometry_thin_walled", TYPE_BOOL, 0, {}},
        {base_weight_map, L"base_weight_map", TYPE_TEXMAP, {}, {}},
        {base_color_map, L"base_color_map", TYPE_TEXMAP, {}, {}},
        {base_metalness_map, L"base_metalness_map", TYPE_TEXMAP, {}, {}},
        {specular_weight_map, L"specular_weight_map", TYPE_TEXMAP, {}, {}},
        {specular_color_map, L"specular_color_map", TYPE_TEXMAP, {}, {}},
        {specular_roughness_map, L"specular_roughness_map", TYPE_TEXMAP, {}, {}},
        {transmission_weight_map, L"transmission_weight_map", TYPE_TEXMAP, {}, {}},
        {transmission_color_map, L"transmission_color_map", TYPE_TEXMAP, {}, {}},
        {coat_weight_map, L"coat_weight_map", TYPE_TEXMAP, {}, {}},
        {coat_color_map, L"coat_color_map", TYPE_TEXMAP, {}, {}},
        {coat_roughness_map, L"coat_roughness_map", TYPE_TEXMAP, {}, {}},
        {emission_color_map, L"emission_color_map", TYPE_TEXMAP, {}, {}},
        {geometry_opacity_map, L"geometry_opacity_map", TYPE_TEXMAP, {}, {}},
        {geometry_normal, L"geometry_normal", TYPE_TEXMAP, {}, {}},
        {geometry_coat_normal, L"geometry_coat_normal", TYPE_TEXMAP, {}, {}},
    };
    const ParamBlockDesc2& desc = materialParamBlockDesc;
    // Ends the test on a different count, since the loop below uses one index for both lists and
    // would run past the shorter one.
    ASSERT_EQ(desc.Count(), int(std::size(cases)));
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& def = desc.GetParamDefByIndex(i);
        const Case& c = cases[i];
        EXPECT_EQ(def.id, c.id) << i;
        EXPECT_EQ(def.internalName, c.name) << i;
        EXPECT_EQ(def.type, c.type) << toUtf8(c.name);
        EXPECT_EQ(def.defaultValue, c.fallback) << toUtf8(c.name);
        // Numbers and colours can be animated; the flag and the maps cannot.
        EXPECT_EQ(def.flags, c.type == TYPE_BOOL || c.type == TYPE_TEXMAP ? 0 : P_ANIMATABLE) << toUtf8(c.name);
        // A map parameter names its slot, the id less 100: geometry_coat_normal has id 114 and
        // slot 14. The others have -1.
        EXPECT_EQ(def.subTexNo, c.type == TYPE_TEXMAP ? c.id - 100 : -1) << toUtf8(c.name);
        // Asserted so that the range is not read below when the description lacks one.
        ASSERT_EQ(def.range.has_value(), c.range.has_value()) << toUtf8(c.name);
        if (c.range) {
            EXPECT_EQ(def.range->low, ParamValue(c.range->first)) << toUtf8(c.name);
            EXPECT_EQ(def.range->high, ParamValue(c.range->second)) << toUtf8(c.name);
        }
    }
}

TEST_F(QuorinMaterialObject, SavesOneChunkAroundTheHostsPartAndLoadsOnlyThat) {
    // Name and G-buffer id belong to the host's part of the material, so they tell after loading
    // whether that part was found.
    material->SetName(L"brick");
    material->SetGBufID(7);
    MemoryChunkWriter out;
    ASSERT_EQ(material->Save(&out), IO_OK);
    MemoryChunkReader top(out.bytes().data(), out.bytes().size());
    ASSERT_EQ(top.OpenChunk(), IO_OK);
    EXPECT_EQ(top.CurChunkID(), 0x4000);
    top.CloseChunk();
    // The end right after the first chunk shows that the material writes a single one at the top
    // level; the host's data must lie inside it.
    EXPECT_EQ(top.OpenChunk(), IO_END);

    // Chunks of other ids around it are passed over.
    MemoryChunkWriter mixed;
    mixed.BeginChunk(0x4001);
    mixed.WriteValue(uint32_t(5));
    mixed.EndChunk();
    // The chunk is put together by hand around the base class's own save, which gives the same
    // nesting as the material's Save() while leaving room for foreign chunks on both sides. The
    // one before holds data, so the loader must skip its content as well as its header.
    mixed.BeginChunk(0x4000);
    material->MtlBase::Save(&mixed);
    mixed.EndChunk();
    mixed.BeginChunk(0x0001);
    mixed.EndChunk();
    // Loading starts from a material without a block; the block is a reference that the material's
    // own chunks do not hold.
    Owned<QuorinMaterial> loaded = create<QuorinMaterial>(materialClassDesc, TRUE);
    MemoryChunkReader in(mixed.bytes().data(), mixed.bytes().size());
    EXPECT_EQ(loaded->Load(&in), IO_OK);
    EXPECT_EQ(loaded->GetName(), L"brick");
    EXPECT_EQ(loaded->GetGBufID(), 7u);

    // A chunk that runs past the end of the material's data is a damaged file.
    std::vector<uint8_t> damaged = out.bytes();
    // With the last byte gone the length stored in the chunk's header is one more than the data
    // left. The load has to report this and not accept a shortened material.
    damaged.pop_back();
    MemoryChunkReader broken(damaged.data(), damaged.size());
    EXPECT_EQ(create<QuorinMaterial>(materialClassDesc, TRUE)->Load(&broken), IO_ERROR);
}

TEST_F(QuorinMaterialObject, ASaveAndLoadKeepsEveryValue) {
    material->SetName(L"glazed");
    material->SetGBufID(3);
    const ParamBlockDesc2& desc = materialParamBlockDesc;
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& def = desc.GetParamDefByIndex(i);
        // The value grows with the index, from 0.02 for the first parameter, so that values
        // swapped between parameters would not compare equal. Some fall outside their range, such
        // as 0.09 for specular_ior with its range of 1 to 3. The comparison below is therefore
        // with what the block holds, not with v.
        const float v = 0.01f * float(i + 2);
        if (def.type == TYPE_FLOAT || def.type == TYPE_WORLD) block().SetValue(def.id, 0, v);
        else if (def.type == TYPE_RGBA) block().SetValue(def.id, 0, Color(v, 2 * v, 3 * v));
        else if (def.type == TYPE_BOOL) block().SetValue(def.id, 0, 1);
    }
    material->SetSubTexmap(1, colourMap(AColor(0.1f, 0.2f, 0.3f)));
    // Slot 14 is the last, and the gap after slot 1 shows that empty slots stay empty and the maps
    // do not move up.
    material->SetSubTexmap(14, colourMap(AColor(0.5f, 0.5f, 1.0f)));

    Owned<QuorinMaterial> loaded = savedAndLoaded(*material);
    // The two assertions keep the checks below from following a null pointer when the round trip
    // fails or brings back no block.
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->GetParamBlock(0), nullptr);
    EXPECT_EQ(loaded->GetName(), L"glazed");
    EXPECT_EQ(loaded->GetGBufID(), 3u);
    IParamBlock2& copy = *loaded->GetParamBlock(0);
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& def = desc.GetParamDefByIndex(i);
        if (def.type == TYPE_RGBA) {
            EXPECT_EQ(copy.GetColor(def.id), block().GetColor(def.id)) << i;
        } else if (def.type == TYPE_BOOL) {
            EXPECT_EQ(copy.GetInt(def.id), 1) << i;
        } else if (def.type != TYPE_TEXMAP) {
            EXPECT_EQ(copy.GetFloat(def.id), block().GetFloat(def.id)) << i;
        }
    }
    for (int i = 0; i < 15; ++i) EXPECT_EQ(loaded->GetSubTexmap(i) != nullptr, i == 1 || i == 14) << i;
    // The cast relies on slot 1 holding the kind of map that was put there. Equal colours in
    // different objects mean that the map was saved and loaded with the material, not shared with
    // it.
    EXPECT_EQ(static_cast<FakeColorMap*>(loaded->GetSubTexmap(1))->colour, AColor(0.1f, 0.2f, 0.3f));
    EXPECT_NE(loaded->GetSubTexmap(1), material->GetSubTexmap(1));
}

TEST_F(QuorinMaterialObject, AnOlderBlockLoadsWithTheDefaultsOfWhatItLacked) {
    // A block saved before coat_darkening and geometry_thin_walled existed, holding one
    // parameter that is gone and one whose kind changed since.
    MemoryChunkWriter data;
    // Writes one stored parameter: the id in two bytes, the type in one, then the value. The width
    // of what is written follows from the argument's type, which is why the calls below spell out
    // int16_t and int32_t.
    const auto param = [&](int16_t id, uint8_t type, auto value) {
        data.BeginChunk(kParamValueChunk);
        data.WriteValue(id);
        data.WriteValue(type);
        data.WriteValue(value);
        data.EndChunk();
    };
    param(base_weight, TYPE_FLOAT, 0.5f);
    param(specular_roughness, TYPE_FLOAT, 0.9f);
    param(int16_t(42), TYPE_FLOAT, 3.0f);   // gone
    param(coat_ior, TYPE_INT, int32_t(2));  // then an integer
    param(base_color, TYPE_RGBA, Color(0.2f, 0.3f, 0.4f));
    // Created without an owner; it goes to the material once it is filled.
    IParamBlock2* old = CreateParameterBlock2(&materialParamBlockDesc, nullptr);
    MemoryChunkReader in(data.bytes().data(), data.bytes().size());
    // An unknown id and a type that no longer fits are passed over, and the load as a whole still
    // succeeds.
    ASSERT_EQ(old->Load(&in), IO_OK);
    Owned<QuorinMaterial> loaded = create<QuorinMaterial>(materialClassDesc, TRUE);
    // Reference 0 is the parameter block. Setting it this way puts the old block in the place the
    // loading material has left empty.
    loaded->ReplaceReference(0, old);

    Material m;
    readMaterialParams(loaded.get(), 0, 1.0, m);
    EXPECT_EQ(m.base_weight, 0.5f);
    EXPECT_EQ(m.specular_roughness, 0.9f);
    EXPECT_EQ(m.base_color, (Rgb{0.2f, 0.3f, 0.4f}));
    // The stored integer 2 is dropped and not converted, so the default of 1.6 stands.
    EXPECT_EQ(m.coat_ior, 1.6f);
    // This and the next value were absent from the data and come from the description's defaults.
    EXPECT_EQ(m.coat_darkening, 1.0f);
    EXPECT_EQ(m.geometry_thin_walled, 0.0f);
}

TEST_F(QuorinMaterialObject, AChangeOfTheBlockEmptiesTheCacheAndRefreshesItsControl) {
    EXPECT_FLOAT_EQ(material->GetShininess(), 0.7f);  // fills the cache
    // The class description is shared by the materials made from it, so its count may already be
    // above zero and only the difference says something.
    const int before = materialClassDesc.LastUiInvalidation().count;
    block().SetValue(specular_roughness, 0, 0.9f);
    // The cached 0.7 must be gone: 1 less the new roughness 0.9.
    EXPECT_FLOAT_EQ(material->GetShininess(), 0.1f);
    const ClassDesc2::UiInvalidation& last = materialClassDesc.LastUiInvalidation();
    // One change of a value refreshes the panel once, and for that parameter alone rather than for
    // the whole block.
    EXPECT_EQ(last.count, before + 1);
    EXPECT_EQ(last.desc, &materialParamBlockDesc);
    EXPECT_EQ(last.id, specular_roughness);
    EXPECT_EQ(last.tabIndex, -1);

    // A block deleted under the material is forgotten; the material answers with the defaults.
    block().SetValue(base_weight, 0, 0.5f);
    // The base weight of 0.5 had made the diffuse colour 0.4. Answering 0.8 afterwards takes both
    // a dropped reference and an emptied cache; with the cache left alone the old colour would
    // return.
    material->GetParamBlock(0)->DeleteMe();
    EXPECT_EQ(material->GetParamBlock(0), nullptr);
    EXPECT_EQ(material->GetDiffuse(), Color(0.8f, 0.8f, 0.8f));
    EXPECT_EQ(material->GetSubTexmap(0), nullptr);
}

TEST_F(QuorinMaterialObject, ACloneIsACopyOfItsOwn) {
    material->SetName(L"original");
    block().SetValue(coat_weight, 0, 0.6f);
    material->SetSubTexmap(1, colourMap(AColor(0, 1, 0)));
    RemapDir remap;
    // Clone() returns a pointer to a base class. The cast gives null for an object of another
    // class, which the next line catches.
    Owned<QuorinMaterial> clone(dynamic_cast<QuorinMaterial*>(material->Clone(remap)));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetName(), L"original");
    // The clone needs a block and a map of its own. With a shared block the change to 0.1 below
    // would reach the original as well.
    ASSERT_NE(clone->GetParamBlock(0), material->GetParamBlock(0));
    EXPECT_EQ(clone->GetParamBlock(0)->GetFloat(coat_weight), 0.6f);
    ASSERT_NE(clone->GetSubTexmap(1), nullptr);
    EXPECT_NE(clone->GetSubTexmap(1), material->GetSubTexmap(1));
    clone->GetParamBlock(0)->SetValue(coat_weight, 0, 0.1f);
    EXPECT_EQ(block().GetFloat(coat_weight), 0.6f);
}

TEST_F(QuorinMaterialObject, ResetPutsBackTheDefaultsAndEmptiesTheSlots) {
    block().SetValue(base_color, 0, Color(1, 0, 0));
    // Slot 0 scales the base weight, but the viewport colour is taken from the parameters alone
    // and stays full red with the map in place.
    material->SetSubTexmap(0, colourMap(AColor()));
    EXPECT_EQ(material->GetDiffuse(), Color(1, 0, 0));
    material->Reset();
    EXPECT_EQ(material->GetDiffuse(), Color(0.8f, 0.8f, 0.8f));
    EXPECT_EQ(material->GetSubTexmap(0), nullptr);
}

TEST_F(QuorinMaterialObject, UpdateAndValidityIncludeTheSubMaps) {
    // The map counts its updates and reports a limited validity, so the test sees both that it was
    // called and that its interval was taken into account.
    FakeColorMap* map = colourMap(AColor());
    map->validity = Interval(0, 4800);
    material->SetSubTexmap(11, map);
    Interval valid(-100, 10000);
    // The interval passed in is narrowed to the part both share: -100 to 10000 cut with 0 to 4800
    // leaves 0 to 4800. Time 160 lies within it.
    material->Update(160, valid);
    EXPECT_EQ(map->updates, 1);
    EXPECT_EQ(valid, Interval(0, 4800));
    EXPECT_EQ(material->Validity(160), Interval(0, 4800));
    material->SetSubTexmap(11, nullptr);
    // None of the parameters is animated, so the map was the one thing that limited the validity.
    EXPECT_EQ(material->Validity(160), FOREVER);
}

TEST_F(QuorinMaterialObject, TheMaterialEditorShowsSixRollouts) {
    maxhost::RecordingMtlParams editor;
    // The editor here records the rollouts added to it and shows no window. The dialog can
    // therefore be deleted before the pages are looked at.
    ParamDlg* dialog = material->CreateParamDlg(nullptr, &editor);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ClassID(), kQuorinMaterialClassId);
    dialog->DeleteThis();
    // Resource id, title and whether the rollout starts closed, in the order in which they appear.
    const struct {
        int dialog;
        const MCHAR* title;
        bool closed;
    } expected[] = {{101, L"Base", false}, {102, L"Specular", false}, {103, L"Transmission", true},
                    {104, L"Coat", true},  {105, L"Emission", true},  {106, L"Geometry", false}};
    ASSERT_EQ(editor.pages.size(), std::size(expected));
    for (size_t i = 0; i < editor.pages.size(); ++i) {
        EXPECT_EQ(editor.pages[i].dialogId, expected[i].dialog);
        EXPECT_EQ(editor.pages[i].title, expected[i].title);
        // Only the closed bit is compared; other flags of the rollout may vary without failing the
        // test.
        EXPECT_EQ((editor.pages[i].rollupFlags & APPENDROLL_CLOSED) != 0, expected[i].closed);
        EXPECT_EQ(editor.pages[i].module, pluginModuleHandle());
    }
    EXPECT_EQ(material->SubAnimName(0), L"Parameters");
    // The block is the same object whether reached as the first animatable child or as block 0.
    // There is no block with id 1.
    EXPECT_EQ(material->SubAnim(0), material->GetParamBlock(0));
    EXPECT_EQ(material->GetParamBlockByID(1), nullptr);
}

// The shading of one point: a light from straight above the normal and an ambient light.
TEST_F(QuorinMaterialObject, ShadesAPointFromTheCachedParameters) {
    // The vector has length 2 on purpose: the result below is that of N.L = 1, so the length must
    // not brighten the light. The second light is five times as strong, which would make a missing
    // test for the side of the surface obvious.
    maxhost::FakeDirectionalLight above(Point3(0, 0, 2), Color(1, 1, 1));
    maxhost::FakeDirectionalLight below(Point3(0, 0, -1), Color(5, 5, 5));  // never reaches the point
    maxhost::FakeShadeContext sc;
    sc.setLights({&above, &below});
    sc.ambientLight = Color(0.2f, 0.2f, 0.2f);
    block().SetValue(base_color, 0, Color(0.5f, 0.5f, 0.5f));
    // Without a specular weight the highlight vanishes, and the expected colour is the diffuse,
    // ambient and emitted light alone.
    block().SetValue(specular_weight, 0, 0.0f);
    block().SetValue(transmission_weight, 0, 0.5f);
    block().SetValue(geometry_opacity, 0, 0.5f);
    block().SetValue(transmission_color, 0, Color(1, 0, 0));
    Interval valid = FOREVER;
    material->Update(0, valid);

    struct Case {
        float emission;
        // A luminance of 100 counts as full: 50 adds half of the emission colour, and 500 is held
        // at 1 instead of adding five times the colour.
        float added;  // of the emission colour
    };
    for (const Case c : {Case{0, 0}, Case{50, 0.5f}, Case{500, 1.0f}}) {
        block().SetValue(emission_luminance, 0, c.emission);
        block().SetValue(emission_color, 0, Color(0, 0.4f, 0));
        // Shading reads the parameters cached by the update, so the emission just set has to be
        // brought in before the point is shaded.
        material->Update(0, valid);
        material->Shade(sc);
        // Half of the diffuse layer transmits: albedo 0.25; 0.25 / pi of the light, 0.25 x 0.2 ambient.
        const float diffuse = 0.25f / 3.1415927f + 0.05f;
        EXPECT_NEAR(sc.out.c.r, diffuse, 1e-6) << c.emission;
        EXPECT_NEAR(sc.out.c.g, diffuse + 0.4f * c.added, 1e-6) << c.emission;
        // 0.225 of the red transmission colour, plus the half that is cut out.
        EXPECT_NEAR(sc.out.t.r, 0.725f, 1e-6);
        // The tint has no green, so just the cut-out half remains. The red above is 0.5 opacity x
        // 0.5 transmission x 0.9 = 0.225, plus that same half.
        EXPECT_NEAR(sc.out.t.g, 0.5f, 1e-6);
    }
    EXPECT_EQ(sc.out.gbufId, 0);

    // The base colour map replaces the colour; a G-buffer id is handed on.
    material->SetSubTexmap(1, colourMap(AColor(1, 0, 0)));
    material->SetGBufID(9);
    block().SetValue(emission_luminance, 0, 0.0f);
    material->Update(0, valid);
    material->Shade(sc);
    // The albedo of 0.5 gives 0.5 / pi from the light and 0.5 x 0.2 = 0.1 from the ambient light.
    EXPECT_NEAR(sc.out.c.r, 0.5f / 3.1415927f + 0.1f, 1e-6);
    EXPECT_NEAR(sc.out.c.g, 0.0f, 1e-6);
    EXPECT_EQ(sc.out.gbufId, 9);
}

// Lights along the normal and the view: N.L = N.H = 1.
TEST(PreviewShading, LobesFollowRoughnessMetalnessAndCoat) {
    const Point3 N(0, 0, 1);
    struct Case {
        const char* what;
        float roughness, metalness, coat;
        Color base;
        Color expected;
    };
    const float diffuse = 0.5f / 3.1415927f;
    const float f0 = 0.04f;                      // IOR 1.5
    // The highlight's peak is (n + 8) / 8 pi for an exponent n. With the limit of 4096 that is
    // 4104 / 25.13274. At roughness 0.1 the exponent would be 2 / 0.0001 - 2 = 19998, so it meets
    // the limit just as roughness 0 does.
    const float sharpest = 4104.0f / 25.13274f;  // roughness 0 and 0.1: the exponent stops at 4096
    // The roughness is squared first: 0.2 gives 0.04, then 2 / 0.0016 - 2 = 1248, and 8 more makes
    // the 1256.
    const float rough02 = 1256.0f / 25.13274f;   // a = 0.04: exponent 1248
    // The reflectance of the coat seen head-on, about 0.053, from its default IOR of 1.6.
    const float fc = (0.6f / 2.6f) * (0.6f / 2.6f);
    // A metal reflects its base colour and has no diffuse part, hence the highlight in proportions
    // 1, 0.5, 0. Under a full coat the base keeps 0.9 of its light, and the coat adds a highlight
    // of its own at its default roughness of 0, the sharpest one.
    const Case cases[] = {
        {"smooth dielectric", 0.0f, 0, 0, Color(0.5f, 0.5f, 0.5f), Color(1, 1, 1) * (diffuse + f0 * sharpest)},
        {"roughness 0.1 is as sharp", 0.1f, 0, 0, Color(0.5f, 0.5f, 0.5f), Color(1, 1, 1) * (diffuse + f0 * sharpest)},
        {"roughness 0.2", 0.2f, 0, 0, Color(0.5f, 0.5f, 0.5f), Color(1, 1, 1) * (diffuse + f0 * rough02)},
        {"metal tints its highlight, no diffuse", 0.2f, 1, 0, Color(1, 0.5f, 0), Color(rough02, 0.5f * rough02, 0)},
        {"coat over the base", 0.2f, 0, 1, Color(0.5f, 0.5f, 0.5f),
         Color(1, 1, 1) * ((diffuse + f0 * rough02) * 0.9f + sharpest * fc)},
    };
    for (const Case& c : cases) {
        Material m;
        m.specular_roughness = c.roughness;
        m.base_metalness = c.metalness;
        m.coat_weight = c.coat;
        // After the base colour come the normal, the direction to the eye, the direction to the
        // light, the light's colour and the ambient light. All three directions are the normal
        // here.
        const Color out = evalPreviewLight(m, c.base, N, N, N, Color(1, 1, 1), Color());
        EXPECT_NEAR(out.r, c.expected.r, 1e-3 * c.expected.r) << c.what;
        // The tolerance is relative because the peaks range over two orders of magnitude. The
        // small constant keeps it above zero for the metal's blue, which is expected to be exactly
        // 0.
        EXPECT_NEAR(out.g, c.expected.g, 1e-3 * c.expected.g + 1e-6) << c.what;
        EXPECT_NEAR(out.b, c.expected.b, 1e-3 * c.expected.b + 1e-6) << c.what;
    }

    // Only the ambient term when the light is behind the surface or black.
    Material m;
    EXPECT_EQ(evalPreviewLight(m, Color(0.5f, 0.5f, 0.5f), N, N, Point3(0, 0, -1), Color(1, 1, 1),
                               Color(0.2f, 0.2f, 0.2f)),
              Color(0.1f, 0.1f, 0.1f));
    // Black light and black ambient light give pure black, so neither the highlight nor the coat
    // adds anything of its own.
    EXPECT_EQ(evalPreviewLight(m, Color(0.5f, 0.5f, 0.5f), N, N, N, Color(0, 0, 0), Color()), Color());

    // A roughness past the block's range stays finite where N.H is 0 (light and eye opposite).
    m.specular_roughness = 1.5f;
    // The coat takes part so that both highlights are tested. Unlimited, its roughness of 2 would
    // give 2 / 16 - 2, a negative exponent, and 0 raised to that is infinite.
    m.coat_weight = 1;
    m.coat_roughness = 2;
    // The eye direction lies below the surface and the light above it, mirrored in z. Their sum
    // points along x, at right angles to the normal, which makes N.H zero.
    const Color grazing = evalPreviewLight(m, Color(0.5f, 0.5f, 0.5f), N, Normalize(Point3(1, 0, -0.5f)),
                                           Normalize(Point3(1, 0, 0.5f)), Color(1, 1, 1), Color());
    EXPECT_TRUE(std::isfinite(grazing.r) && std::isfinite(grazing.g) && std::isfinite(grazing.b));
}

TEST(PreviewShading, TransparencyMixesTransmissionAndCutOut) {
    struct Case {
        float opacity, transmission, metalness;
        Color tint;
        Color expected;
    };
    // The result is the part cut out plus opacity x transmission x 0.9 x tint, with metalness
    // taking the transmission away. Half opacity with a red tint gives 0.5 + 0.45 = 0.95 in red
    // and 0.5 elsewhere. In the last row a tint of 2 reaches 1.8 and the sum is held at 1. The
    // factor differs from the viewport's 0.8, so the two answers are not interchangeable.
    const Case cases[] = {
        {1, 0, 0, Color(1, 1, 1), Color(0, 0, 0)},
        {0, 0, 0, Color(1, 1, 1), Color(1, 1, 1)},
        {1, 1, 0, Color(1, 0.5f, 0), Color(0.9f, 0.45f, 0)},
        {1, 1, 1, Color(1, 1, 1), Color(0, 0, 0)},
        {0.5f, 1, 0, Color(1, 0, 0), Color(0.95f, 0.5f, 0.5f)},
        {1, 2, -1, Color(2, 1, 1), Color(1, 0.9f, 0.9f)},  // weights clamped, the tint not
    };
    for (const Case& c : cases) {
        // A new material per case: members not set here stay at their defaults.
        Material m;
        m.geometry_opacity = c.opacity;
        m.transmission_weight = c.transmission;
        m.base_metalness = c.metalness;
        m.transmission_color = {c.tint.r, c.tint.g, c.tint.b};
        const Color t = previewTransparency(m);
        EXPECT_NEAR(t.r, c.expected.r, 1e-6);
        EXPECT_NEAR(t.g, c.expected.g, 1e-6);
        EXPECT_NEAR(t.b, c.expected.b, 1e-6);
    }
}

}  // namespace
}  // namespace quorin::max
