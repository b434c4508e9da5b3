/*
 * Turns the rows of kMaterialParams into what the host and the material read: the block
 * description with its value and map parameters, the rollout specs and the array of map slots. The
 * builders run when the module loads and hold no per-parameter code, so a change to a parameter
 * belongs in the table. Map ids run from 100; a map's sub-texture number and its index in
 * materialMapSlots are both that id less 100.
 */
#include "max/objects/material_params.h"

#include "max/core/param_ui.h"
#include "max/objects/material_desc.h"
#include "max/objects/material_param_table.h"

namespace quorin::max {

namespace {

// The value parameter of `row`, defaulting to its scene field's default.
ParamDef valueParam(const MaterialParamRow& row) {
    // The dereference relies on the table's static_assert, which rejects a row whose word has no
    // scene field.
    const std::array<float, 3>& fallback = materialField(row.word)->fallback;
    ParamDef def{.id = row.id, .internalName = row.name, .flags = P_ANIMATABLE, .localNameId = row.nameId};
    switch (row.kind) {
    case MaterialParamKind::kFloat:
    case MaterialParamKind::kLength: {
        const bool length = row.kind == MaterialParamKind::kLength;
        def.type = length ? TYPE_WORLD : TYPE_FLOAT;
        def.defaultValue = fallback[0];
        def.range = ParamRange{row.low, row.high};
        // The spinner's id is taken as the edit field's plus one, so the two must stay consecutive
        // in the resource ids.
        def.ui =
            spinnerUi(length ? EDITTYPE_UNIVERSE : EDITTYPE_FLOAT, row.control, row.control + 1, row.step, row.rollout);
        break;
    }
    case MaterialParamKind::kColour:
        def.type = TYPE_RGBA;
        def.defaultValue = Color(fallback[0], fallback[1], fallback[2]);
        def.ui = controlUi(TYPE_COLORSWATCH, row.control, row.rollout);
        break;
    case MaterialParamKind::kCheckBox:
        def.type = TYPE_BOOL;
        // Replaces the P_ANIMATABLE set above, so a check box takes no animation keys.
        def.flags = 0;
        def.defaultValue = fallback[0] != 0.0f ? 1 : 0;
        def.ui = controlUi(TYPE_SINGLECHECKBOX, row.control, row.rollout);
        break;
    // Not reached from materialParamDefs, which passes only rows with hasValue().
    case MaterialParamKind::kNormalMap: break;
    }
    return def;
}

// Texture-map slot `mapId - 100`, with its map button in the rollout of its parameter.
ParamDef mapParam(const MaterialParamRow& row) {
    const bool normalMap = row.kind == MaterialParamKind::kNormalMap;
    // The base_weight row gives id 100, the name base_weight_map and sub-texture 0;
    // geometry_normal gives id 113, keeps its own name and takes sub-texture 13.
    return {.id = row.mapId,
            .internalName = normalMap ? MSTR(row.name) : MSTR(row.name) + L"_map",
            .type = TYPE_TEXMAP,
            .localNameId = row.nameId,
            .ui = controlUi(TYPE_TEXMAPBUTTON, normalMap ? row.control : row.mapButton, row.rollout),
            .subTexNo = row.mapId - 100};
}

// The value parameters in id order, then the map slots in slot order.
std::vector<ParamDef> materialParamDefs() {
    std::vector<ParamDef> defs;
    for (const MaterialParamRow& row : kMaterialParams)
        if (row.hasValue()) defs.push_back(valueParam(row));
    for (const MaterialParamRow& row : kMaterialParams)
        if (row.hasMap()) defs.push_back(mapParam(row));
    return defs;
}

std::vector<RolloutSpec> materialRolloutSpecs() {
    std::vector<RolloutSpec> specs;
    for (const MaterialRolloutRow& r : kMaterialRollouts)
        specs.push_back({.mapId = r.mapId,
                         .dialogId = r.dialogId,
                         .titleId = r.titleId,
                         .rollupFlags = r.closed ? APPENDROLL_CLOSED : 0});
    return specs;
}

}  // namespace

// The table's static_assert counts the same rows, so n ends at exactly kMaterialMapSlotCount and
// no write passes the end.
const std::array<MaterialMapSlot, kMaterialMapSlotCount> materialMapSlots = [] {
    std::array<MaterialMapSlot, kMaterialMapSlotCount> slots{};
    size_t n = 0;
    for (const MaterialParamRow& row : kMaterialParams)
        if (row.hasMap())
            slots[n++] = {row.mapId, row.word, row.kind == MaterialParamKind::kColour,
                          row.kind == MaterialParamKind::kNormalMap, row.name};
    return slots;
}();

const MaterialMapSlot& materialMapSlot(int subMap) {
    return materialMapSlots[size_t(subMap < 0                        ? 0
                                   : subMap >= kMaterialMapSlotCount ? kMaterialMapSlotCount - 1
                                                                     : subMap)];
}

// The descriptor is defined here, before the block description that binds to it, so that it is
// built first when the module loads.
QuorinMaterialDesc materialClassDesc;

// refNumber must match the index that the material's GetReference and SetReference answer to,
// since the host attaches the automatically made block through it.
ParamBlockDesc2 materialParamBlockDesc(
    {
        .id = kMaterialBlockId,
        .internalName = L"parameters",
        .localNameId = 0,
        .classDesc = &materialClassDesc,
        .flags = P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP,
        .refNumber = 0,
        .rollouts = materialRolloutSpecs(),
    },
    materialParamDefs());

}  // namespace quorin::max
