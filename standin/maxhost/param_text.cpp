/*
 * Prints parameter blocks, parameters and values as text, and sets parameters from script text.
 * The describing functions build on the value formatter and on small helpers for flags, control
 * ids and resource strings, and change nothing. The setter picks a parser by the parameter's type,
 * converts the whole text before it touches the block, and throws an error naming the parameter if
 * the text or the value is refused.
 */
#include "standin/maxhost/param_text.h"

#include <charconv>
#include <climits>
#include <system_error>

#include "common/error.h"
#include "common/format.h"
#include "common/utf8.h"

namespace quorin::maxhost {

namespace {

// Without a precision, to_chars gives the shortest digits that read back as the same float, so
// 0.05f prints as 0.05 and not as its longer exact value. It writes no terminator, hence the
// string is cut at result.ptr.
std::string formatFloat(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string quoted(const std::wstring& text) { return "\"" + toUtf8(text) + "\""; }

const char* editTypeName(EditSpinnerType type) {
    switch (type) {
    case EDITTYPE_FLOAT: return "EDITTYPE_FLOAT";
    case EDITTYPE_INT: return "EDITTYPE_INT";
    case EDITTYPE_UNIVERSE: return "EDITTYPE_UNIVERSE";
    }
    return "EDITTYPE_?";
}

// Ids 5 and 6 give "5/6"; an empty list gives an empty text.
std::string idList(const std::vector<int>& ids) {
    std::string text;
    for (size_t i = 0; i < ids.size(); ++i) text += (i ? "/" : "") + std::to_string(ids[i]);
    return text;
}

std::string describeUi(const ParamUi& ui) {
    std::string items;
    for (size_t i = 0; i < ui.items.size(); ++i) {
        // Only a radio group has a button for each item, so only there is an item prefixed with
        // its control id, as in 10:"Low"=0. The -1 means no prefix, also when there are fewer ids
        // than items.
        const int id = i < ui.controlIds.size() && ui.control == TYPE_RADIO ? ui.controlIds[i] : -1;
        items += " " + (id >= 0 ? std::to_string(id) + ":" : std::string()) + quoted(ui.items[i].text) + "=" +
                 std::to_string(ui.items[i].value);
    }
    switch (ui.control) {
    case CONTROL_NONE: return "none";
    case TYPE_SPINNER:
        return format("spinner %s %s scale %s", editTypeName(ui.editType), idList(ui.controlIds).c_str(),
                      ui.scale == SPIN_AUTOSCALE ? "auto" : formatFloat(ui.scale).c_str());
    case TYPE_SINGLECHECKBOX: return "checkbox " + idList(ui.controlIds);
    case TYPE_EDITBOX: return "editbox " + idList(ui.controlIds);
    case TYPE_RADIO: return "radio" + items;
    case TYPE_INT_COMBOBOX: return "dropdown " + idList(ui.controlIds) + items;
    case TYPE_COLORSWATCH: return "colorswatch " + idList(ui.controlIds);
    case TYPE_TEXMAPBUTTON: return "texmapbutton " + idList(ui.controlIds);
    case TYPE_FILEOPENBUTTON:
        return "fileopenbutton " + idList(ui.controlIds) + " caption " + quoted(ui.caption) + " types " +
               quoted(ui.fileTypes);
    }
    return "?";
}

// Joins the names of the set flags with "|" in table order, then any remaining bits in
// hexadecimal. No flags at all give "0x0", so the text is never empty.
std::string blockFlags(int flags) {
    static const std::pair<int, const char*> names[] = {{P_CLASS_PARAMS, "P_CLASS_PARAMS"},
                                                        {P_AUTO_CONSTRUCT, "P_AUTO_CONSTRUCT"},
                                                        {P_AUTO_UI, "P_AUTO_UI"},
                                                        {P_MULTIMAP, "P_MULTIMAP"}};
    std::string text;
    for (const auto& [bit, name] : names)
        if (flags & bit) text += (text.empty() ? "" : "|") + std::string(name);
    // This mask has to name the same flags as the table: a flag missing here would be printed
    // twice, by name and in hexadecimal.
    const int rest = flags & ~(P_CLASS_PARAMS | P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP);
    if (rest || text.empty()) text += (text.empty() ? "" : "|") + format("0x%x", rest);
    return text;
}

// A block without a class descriptor, or an id without a string, gives an empty text, so callers
// can quote the result without a null check.
const MCHAR* resourceString(const ParamBlockDesc2& desc, int id) {
    const MCHAR* text = desc.ClassDescriptor() ? desc.ClassDescriptor()->GetRsrcString(id) : nullptr;
    return text ? text : L"";
}

[[noreturn]] void badValue(const ParamDef& def, std::string_view text, const char* expected) {
    // A string_view need not end in a null, so the text is printed with its length.
    throwError(format("parameter %s: '%.*s' is not %s", toUtf8(def.internalName).c_str(), int(text.size()), text.data(),
                      expected));
}

float parseFloat(const ParamDef& def, std::string_view text) {
    float value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end is checked too: "1.5x" is
    // refused. It skips no leading blanks and takes no plus sign, so " 1.5" and "+1.5" fail as
    // well.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) badValue(def, text, "a number");
    return value;
}

}  // namespace

// The stored alternative decides the form; the type matters only to an int, which is printed as
// true or false for TYPE_BOOL. A null map prints "none", like a value of no listed kind.
std::string formatParamValue(const ParamValue& value, ParamType2 type) {
    if (const int* i = std::get_if<int>(&value))
        return type == TYPE_BOOL ? (*i ? "true" : "false") : std::to_string(*i);
    if (const float* f = std::get_if<float>(&value)) return formatFloat(*f);
    if (const Color* c = std::get_if<Color>(&value))
        return "(" + formatFloat(c->r) + ", " + formatFloat(c->g) + ", " + formatFloat(c->b) + ")";
    if (const MSTR* s = std::get_if<MSTR>(&value)) return quoted(*s);
    if (ReferenceTarget* const* map = std::get_if<ReferenceTarget*>(&value); map && *map) {
        MSTR name;
        (*map)->GetClassName(name);
        return "map " + quoted(name);
    }
    return "none";
}

std::string describeBlock(const ParamBlockDesc2& desc) {
    std::string text = format("block %d %s flags %s ref %d", int(desc.ID()), quoted(desc.InternalName()).c_str(),
                              blockFlags(desc.Flags()).c_str(), desc.RefNo());
    if (desc.ShowMask() & BEGIN_EDIT_CREATE) text += " show BEGIN_EDIT_CREATE";
    text += "\n";
    for (const RolloutSpec& rollout : desc.Rollouts())
        text += format("  rollout map %d dialog %d title %d %s%s procedure %s\n", rollout.mapId, rollout.dialogId,
                       rollout.titleId, quoted(resourceString(desc, rollout.titleId)).c_str(),
                       rollout.rollupFlags & APPENDROLL_CLOSED ? " closed" : "", rollout.dialogProc ? "yes" : "none");
    return text;
}

std::string describeParam(const ParamDef& def, const ParamBlockDesc2& desc) {
    std::string text = format("%d %s %s default %s", int(def.id), toUtf8(def.internalName).c_str(),
                              paramTypeName(def.type), formatParamValue(def.defaultValue, def.type).c_str());
    if (def.range)
        text += " range " + formatParamValue(def.range->low, def.type) + " to " +
                formatParamValue(def.range->high, def.type);
    if (def.flags & P_ANIMATABLE) text += " animatable";
    text += " ui " + describeUi(def.ui);
    // The map id is printed only for a block that spreads its parameters over several maps.
    if (desc.Flags() & P_MULTIMAP) text += format(" map %d", def.ui.mapId);
    for (const DWORD tag : def.extraTags) text += format(" tag 0x%x", unsigned(tag));
    if (def.assetType) text += format(" asset %d", def.assetType);
    // 0 is a valid slot number, so a negative one stands for no slot.
    if (def.subTexNo >= 0) text += format(" subtex %d", def.subTexNo);
    text += format(" name %d %s", def.localNameId, quoted(resourceString(desc, def.localNameId)).c_str());
    return text;
}

void setParamFromText(IParamBlock2& block, const ParamDef& def, std::string_view text, const FakeScene& scene) {
    BOOL stored = FALSE;
    switch (def.type) {
    case TYPE_INT: {
        // Parsed wider than int so that 3000000000 is read and then refused by the range test; a
        // number too long even for this type sets result.ec.
        long long value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < INT_MIN || value > INT_MAX)
            badValue(def, text, "an integer");
        stored = block.SetValue(def.id, 0, int(value));
        break;
    }
    case TYPE_BOOL:
        if (text != "0" && text != "1" && text != "true" && text != "false") badValue(def, text, "1, 0, true or false");
        stored = block.SetValue(def.id, 0, int(text == "1" || text == "true"));
        break;
    case TYPE_FLOAT:
    case TYPE_ANGLE:
    case TYPE_WORLD: stored = block.SetValue(def.id, 0, parseFloat(def, text)); break;
    case TYPE_RGBA: {
        const size_t first = text.find(',');
        // Fewer than two commas leave second at npos. For "0.1,0.2,0.3" the commas are at 3 and 7,
        // and the middle part is the 3 characters from 4. A third comma stays in the last part,
        // where parseFloat refuses it, as it does a blank after a comma.
        const size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
        if (second == std::string_view::npos) badValue(def, text, "a colour r,g,b");
        const Color colour(parseFloat(def, text.substr(0, first)),
                           parseFloat(def, text.substr(first + 1, second - first - 1)),
                           parseFloat(def, text.substr(second + 1)));
        stored = block.SetValue(def.id, 0, colour);
        break;
    }
    case TYPE_STRING:
    case TYPE_FILENAME: stored = block.SetValue(def.id, 0, toWide(std::string(text)).c_str()); break;
    case TYPE_TEXMAP: {
        Texmap* map = nullptr;
        // The lookup runs only for a text that is not empty; an empty one leaves map null, which
        // clears the slot.
        if (!text.empty() && !(map = scene.find<Texmap>(std::string(text))))
            throwError(
                format("parameter %s: no map '%.*s'", toUtf8(def.internalName).c_str(), int(text.size()), text.data()));
        stored = block.SetValue(def.id, 0, map);
        break;
    }
    default: throwError(format("parameter %s: its type cannot be set from a script", toUtf8(def.internalName).c_str()));
    }
    // Reached only when the text was well formed, so this error means that SetValue itself
    // declined.
    if (!stored) throwError(format("parameter %s: the block refused the value", toUtf8(def.internalName).c_str()));
}

}  // namespace quorin::maxhost
