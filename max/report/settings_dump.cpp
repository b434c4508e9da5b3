/*
 * Writes the production renderer's parameters out as plain text. renderSettingsDump asks the host
 * for the renderer, lets quorinSettingsOf tell whether it is the plug-in's own, then walks its
 * first parameter block by index. The type in each parameter's definition decides how valueText
 * reads and prints the value.
 */
#include "max/report/settings_dump.h"

#include "common/utf8.h"
#include "max/core/renderer_identity.h"
#include "max/report/system_info.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/maxsdk/param_block.h"
#include "sdk/maxsdk/renderer.h"

namespace quorin::max {

namespace {

// Reads at time 0, so an animated parameter shows its value there and not at the current frame.
// Each type needs the GetValue overload that matches it; a type not handled here prints its number
// instead.
std::string valueText(IParamBlock2& block, ParamID id, ParamType2 type) {
    Interval valid = FOREVER;
    switch (type) {
    case TYPE_FLOAT:
    case TYPE_ANGLE:
    case TYPE_WORLD: {
        float value = 0.0f;
        block.GetValue(id, 0, value, valid);
        return formatNumberC("%.6g", double(value));
    }
    case TYPE_INT:
    case TYPE_BOOL: {
        int value = 0;
        block.GetValue(id, 0, value, valid);
        return std::to_string(value);
    }
    case TYPE_STRING:
    case TYPE_FILENAME: {
        const MCHAR* value = nullptr;
        block.GetValue(id, 0, value, valid);
        return "\"" + (value ? toUtf8(value) : std::string()) + "\"";
    }
    default: return "(type " + std::to_string(int(type)) + ")";
    }
}

}  // namespace

std::string renderSettingsDump() {
    Interface* core = GetCOREInterface();
    Renderer* renderer = core ? core->GetRenderer(RS_Production, true) : nullptr;
    // A null renderer has to end in this branch too, since the code after it dereferences the
    // pointer.
    if (!quorinSettingsOf(renderer)) {
        MSTR name;
        if (renderer) renderer->GetClassName(name);
        return "production renderer: " + (renderer ? toUtf8(name) : std::string("none")) + " (not Quorin)\n";
    }
    std::string text = "production renderer: Quorin\n";
    IParamBlock2* block = renderer->GetParamBlock(0);
    if (!block) return text + "(no parameter block)\n";
    for (int index = 0; index < block->NumParams(); ++index) {
        const ParamID id = block->IndextoID(index);
        const ParamDef* def = block->GetDesc()->GetParamDef(id);
        if (!def) continue;
        // A parameter without an internal name is listed by its id as a signed 16-bit number, so
        // 0xFFFF shows as -1.
        const std::string name = def->internalName.empty() ? std::to_string(int16_t(id)) : toUtf8(def->internalName);
        text += "  " + name + " = " + valueText(*block, id, def->type) + "\n";
    }
    return text;
}

}  // namespace quorin::max
