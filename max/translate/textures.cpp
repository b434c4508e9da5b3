/*
 * Host texture maps become scene textures, and material slots get bindings to them.
 * translateTexmap resolves the file, asks textureColourSpace for a colour code, and reuses or
 * appends a texture; its result 0 tells the caller to leave the slot unbound. translateNormalBump
 * unwraps a Normal Bump map and passes the inner map on as raw data. Textures are cached in the
 * context per map and colour code, while their ids come from the state.
 */
#include "max/translate/textures.h"

#include <cmath>
#include <cwctype>

#include "common/scene/material_block.h"
#include "common/utf8.h"
#include "max/core/plugin_log.h"

namespace quorin::max {

namespace {

using MaxSDK::ColorManagement::IColorPipelineMgr;

std::wstring lowered(std::wstring text) {
    for (wchar_t& c : text) c = wchar_t(std::towlower(wint_t(c)));
    return text;
}

bool contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// The length test must come first: for a shorter text the subtraction would wrap and compare would
// throw.
bool endsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const wchar_t* colourSpaceName(uint32_t code) {
    switch (code) {
    case 0: return L"raw";
    case 1: return L"sRGB";
    case 2: return L"linear Rec.709";
    case 3: return L"ACEScg";
    }
    return L"?";
}

// U (bits 0-1) and V (bits 2-3): 2 mirrored, 0 tiled, 1 clamped.
uint32_t wrapModes(int tiling) {
    // Mirror is tested before wrap, so it wins when both flags are set. U mirrored with V clamped
    // gives 2 | (1 << 2) = 6.
    const uint32_t u = (tiling & U_MIRROR) ? 2 : (tiling & U_WRAP) ? 0 : 1;
    const uint32_t v = (tiling & V_MIRROR) ? 2 : (tiling & V_WRAP) ? 0 : 1;
    return u | (v << 2);
}

// A parameter of the Normal Bump map's block, by name; `fallback` when the block has no such
// parameter.
template <typename Value>
Value valueByName(IParamBlock2* block, TimeValue t, const wchar_t* name, Value fallback) {
    const int index = block ? block->GetDesc()->NameToIndex(name) : -1;
    Value value = fallback;
    Interval valid = FOREVER;
    // A null block leaves the index at -1, so the first test also keeps the block from being
    // dereferenced. A failed read puts the fallback back, in case the call changed the value.
    if (index >= 0 && !block->GetValue(block->IndextoID(index), t, value, valid)) value = fallback;
    return value;
}

}  // namespace

// Goes by the extension, ignoring case; the file is not opened.
bool isLinearImageFile(const std::wstring& path) {
    const std::wstring name = lowered(path);
    return endsWith(name, L".exr") || endsWith(name, L".hdr") || endsWith(name, L".pfm");
}

std::wstring classNameOf(Animatable& object) {
    MSTR name;
    // False asks for the class name that is not localized, so messages do not vary with the host's
    // language.
    object.GetClassName(name, false);
    return name.empty() ? L"?" : name;
}

std::wstring ocioColourSpaceForFile(const RenderingColourSpace& colour, const std::wstring& path) {
    // An empty config path means that OCIO is not in use; callers take the empty result as "no
    // name".
    if (colour.ocioConfigPath.empty()) return {};
    IColorPipelineMgr* manager = IColorPipelineMgr::GetInstance();
    const auto* config = manager ? manager->GetCurrentConfiguration() : nullptr;
    return config ? config->GetColorSpaceFromFileRules(path.c_str()) : std::wstring();
}

// Returns 0 raw, 1 sRGB, 2 linear or 3 ACEScg. The sources are tried in order: the raw request,
// the bitmap's colour space name, its gamma (then the host's default gamma), and last the file
// extension. The description records which one decided, for the message; ocioName is filled just
// when OCIO is in use.
uint32_t textureColourSpace(TranslationContext& context, BitmapTex& map, const std::wstring& path, bool raw,
                            std::wstring& description, std::wstring& ocioName) {
    ocioName.clear();
    description.clear();
    // Normal maps hold directions, not colours, so they get neither a colour code nor an OCIO
    // name.
    if (raw) {
        description = L"normal map: raw";
        return 0;
    }
    const RenderingColourSpace& colour = *context.colourSpace;
    const bool ocio = !colour.ocioConfigPath.empty();
    Bitmap* bitmap = map.GetBitmap(context.time);
    // The bitmap may not be loaded yet, so its files are loaded and it is asked for once more. If
    // it is still null, the file type decides.
    if (!bitmap) {
        map.LoadMapFiles(context.time);
        bitmap = map.GetBitmap(context.time);
    }
    if (bitmap) {
        const std::wstring name = bitmap->GetBitmapInfo().ColorSpace();
        // A name reported by the bitmap takes precedence over the file rules of the configuration.
        if (ocio) ocioName = !name.empty() ? name : ocioColourSpaceForFile(colour, path);
        if (name.empty()) {
            float gamma = bitmap->Gamma();
            // Written so that NaN also falls back to the host's default gamma. Without a manager
            // the gamma becomes 0 and the file type decides.
            if (!(gamma > 0)) {
                IColorPipelineMgr* manager = IColorPipelineMgr::GetInstance();
                gamma = manager ? manager->GetDefaultGamma() : 0.0f;
            }
            if (gamma > 0) {
                description = toWide(formatString("Max gamma %f", double(gamma)));
                // A gamma of 1.02 counts as linear; 2.2 and other values away from 1 are treated
                // as sRGB.
                return std::fabs(gamma - 1.0f) < 0.05f ? 2 : 1;
            }
        } else {
            description = L"Max colour space '" + name + L"'";
            const std::wstring lower = lowered(name);
            // The first match wins, so the order matters: a name holding both "linear" and
            // "acescg" must give 3, and one holding both "linear" and "srgb" must give 2, not 1.
            if (contains(lower, L"raw")) return 0;
            if (contains(lower, L"acescg")) return 3;
            if (contains(lower, L"linear")) return 2;
            if (contains(lower, L"srgb") || contains(lower, L"gamma")) return 1;
            description += L" (unknown: by file type)";
        }
    }
    if (ocio && ocioName.empty()) ocioName = ocioColourSpaceForFile(colour, path);
    if (description.empty()) description = L"by file type";
    return isLinearImageFile(path) ? 2 : 1;
}

uint64_t translateTexmap(TranslationContext& context, Mtl& owner, Texmap& map, const std::wstring& slotName, bool raw) {
    TranslationState& state = *context.state;
    const AnimHandle handle = Animatable::GetHandleByAnim(&map);
    // Noted before the checks that can fail, so a map of another class or with a missing file is
    // still recorded as used.
    state.usedTexmaps.insert(handle);
    const std::wstring mapName = map.GetName();
    const std::wstring where = L"slot " + slotName + L" of '" + owner.GetName() + L"'";

    auto* bitmap = map.ClassID() == BMTEX_CLASS_ID ? dynamic_cast<BitmapTex*>(&map) : nullptr;
    if (!bitmap) {
        postMessageOnce(context.session, 2,
                        L"texmap class '" + classNameOf(map) + L"' is not translated (only the Max Bitmap): " + where +
                            L" uses the parameter value.");
        return 0;
    }
    std::wstring path;
    // A lookup that succeeds with an empty path is handled as a missing file.
    if (!bitmap->GetMap().GetFullFilePath(path) || path.empty()) {
        const std::wstring file = bitmap->GetMapName() ? bitmap->GetMapName() : L"";
        postMessageOnce(context.session, 2,
                        L"Bitmap '" + mapName + L"' (" + (file.empty() ? std::wstring(L"no file") : file) +
                            L") cannot be found: " + where + L" uses the parameter value.");
        return 0;
    }

    std::wstring description, ocioName;
    const uint32_t code = textureColourSpace(context, *bitmap, path, raw, description, ocioName);
    // The code is part of the key, so the colour space has to be worked out before the lookup. One
    // bitmap used both as colour and as a normal map becomes two textures with separate ids; uses
    // with the same code share one.
    const std::pair<uint64_t, uint32_t> key(handle, code);
    if (const auto known = context.textures.find(key); known != context.textures.end()) return known->second;

    Texture texture;
    texture.id = stableId(state.textureIds, key, state.nextTextureId);
    texture.name = toUtf8(mapName);
    texture.path = toUtf8(path);
    texture.colourSpace = code;
    texture.colourSpaceName = toUtf8(ocioName);
    if (bitmap->GetUVWSource() != UVWSRC_EXPLICIT)
        postMessageOnce(context.session, 2,
                        L"Bitmap '" + mapName +
                            L"': only explicit map channels are supported (planar / environment mapping is read as "
                            L"map channel 1).");
    int channel = bitmap->GetMapChannel();
    // Channels count from 1 and UV sets from 0, so channel 3 becomes set 2, and an unsupported
    // channel ends up at set 0.
    if (channel < 1 || channel > 4) {
        postMessageOnce(context.session, 2,
                        L"Bitmap '" + mapName + L"': map channel " + std::to_wstring(channel) +
                            L" is not supported (1..4); map channel 1 is used.");
        channel = 1;
    }
    texture.uvSet = uint32_t(channel - 1);
    texture.wrap = wrapModes(bitmap->GetTextureTiling());
    Matrix3 uv;
    bitmap->GetUVTransform(uv);
    // The matrix keeps its axes in rows 0 to 2 and the offset in row 3; this turns it into two
    // rows of three, dropping the w axis. With a U scale of 2 and an offset of 0.25 the first row
    // is 2, 0, 0.25, so u = 0.5 maps to 1.25.
    texture.uvTransform = {uv.GetRow(0).x, uv.GetRow(1).x, uv.GetRow(3).x,
                           uv.GetRow(0).y, uv.GetRow(1).y, uv.GetRow(3).y};
    if (!state.quiet)
        postMessage(context.session, 1,
                    L"texture " + std::to_wstring(texture.id) + L" '" + path + L"': " +
                        (ocioName.empty() ? std::wstring(colourSpaceName(code)) : L"OCIO '" + ocioName + L"'") + L" (" +
                        description + L"), map channel " + std::to_wstring(channel) + L", " + where + L".");
    // Cached after the warnings above, so another use of the same map and code returns early
    // without repeating them.
    context.textures.emplace(key, texture.id);
    context.scene.textures.push_back(std::move(texture));
    return context.scene.textures.back().id;
}

void translateNormalBump(TranslationContext& context, Mtl& owner, Texmap& map, const MaterialMapSlot& slot,
                         Material& material) {
    const std::wstring slotName = slot.name;
    context.state->usedTexmaps.insert(Animatable::GetHandleByAnim(&map));
    // These defaults hold for a map placed in the slot directly, without a Normal Bump around it.
    float strength = 1.0f;
    bool flipGreen = false;
    Texmap* normalMap = &map;
    if (map.ClassID() == GNORMAL_CLASS_ID) {
        IParamBlock2* block = map.GetParamBlock(0);
        const TimeValue t = context.time;
        strength = valueByName(block, t, L"mult_spin", strength);
        const int map1on = valueByName(block, t, L"map1on", 1);
        const int map2on = valueByName(block, t, L"map2on", 0);
        const int flipRed = valueByName(block, t, L"flipred", 0);
        const int flipGreenOn = valueByName(block, t, L"flipgreen", 0);
        const int swapRedGreen = valueByName(block, t, L"swap_rg", 0);
        const int method = valueByName(block, t, L"method", 0);
        const std::wstring owned = L"('" + owner.GetName() + L"'";
        if (method != 0)
            postMessageOnce(context.session, 2,
                            L"Normal Bump: only the Tangent method is supported " + owned + L", " + slotName +
                                L"); the map is read as tangent space.");
        if (flipRed || swapRedGreen)
            postMessageOnce(context.session, 2,
                            L"Normal Bump: Flip Red / Swap Red & Green are not supported " + owned + L").");
        if (map2on && map.GetSubTexmap(1))
            postMessageOnce(context.session, 2, L"Normal Bump: the Additional Bump map is ignored " + owned + L").");
        // With the first map off or empty nothing is bound, and the material's strength stays as
        // it was read.
        normalMap = map1on ? map.GetSubTexmap(0) : nullptr;
        if (!normalMap) return;
        flipGreen = flipGreenOn != 0;
    }
    // The inner map has to be a Bitmap: a second Normal Bump inside the first is not unwrapped and
    // gives 0.
    const uint64_t id = translateTexmap(context, owner, *normalMap, slotName, true);
    if (id == 0) return;
    material.bindings.push_back({slot.binding, flipGreen ? uint32_t(kBindingFlipGreen) : 0u, id});
    // The strength is stored per slot, after the binding exists; a normal slot other than the
    // geometry normal counts as the coat normal.
    if (slot.binding == kWordGeometryNormal) material.geometry_normal_strength = strength;
    else material.geometry_coat_normal_strength = strength;
}

}  // namespace quorin::max
