/*
 * Stores parameter values for an owner according to a shared description. A description first
 * brings its defaults into line with the parameter types, then registers with its class
 * descriptor; a block copies those defaults and keeps one value per parameter, at the same index
 * as in the description. Reads and writes both go through find, which refuses an unknown id or a
 * type of another kind. Values are constant: time, validity interval and table index are accepted
 * but have no effect.
 */
#include "platform/maxsdk/param_block.h"

#include "platform/maxsdk/class_desc.h"

namespace {

// These three groups decide which kind of value a parameter type is stored as; find and
// emptyValueOf both rely on them, so a type added to a group changes the two together.
bool holdsInt(ParamType2 type) { return type == TYPE_INT || type == TYPE_BOOL; }
bool holdsFloat(ParamType2 type) { return type == TYPE_FLOAT || type == TYPE_ANGLE || type == TYPE_WORLD; }
bool holdsText(ParamType2 type) { return type == TYPE_STRING || type == TYPE_FILENAME; }

class ParamBlock2 final : public IParamBlock2 {
public:
    ParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner) : desc_(desc), owner_(owner) {
        // Index i here is index i in the description, which find depends on; values_ is not
        // resized afterwards.
        for (int i = 0; i < desc->Count(); ++i) values_.push_back(desc->GetParamDefByIndex(i).defaultValue);
    }

    BlockID ID() override { return desc_->ID(); }
    ParamBlockDesc2* GetDesc() override { return desc_; }
    ReferenceMaker* GetOwner() override { return owner_; }
    int NumParams() override { return desc_->Count(); }
    ParamID IndextoID(int index) override { return desc_->IndextoID(index); }
    int IDtoIndex(ParamID id) override { return desc_->IDtoIndex(id); }

    BOOL GetValue(ParamID id, TimeValue, int& v, Interval&, int) override {
        const ParamValue* value = find(id, holdsInt);
        // Returns before v is written, so a refused read leaves the caller's variable as it was.
        if (!value) return FALSE;
        v = std::get<int>(*value);
        return TRUE;
    }
    BOOL GetValue(ParamID id, TimeValue, float& v, Interval&, int) override {
        const ParamValue* value = find(id, holdsFloat);
        if (!value) return FALSE;
        v = std::get<float>(*value);
        return TRUE;
    }
    BOOL GetValue(ParamID id, TimeValue, Color& v, Interval&, int) override {
        const ParamValue* value = find(id, [](ParamType2 type) { return type == TYPE_RGBA; });
        if (!value) return FALSE;
        v = std::get<Color>(*value);
        return TRUE;
    }
    BOOL GetValue(ParamID id, TimeValue, const MCHAR*& v, Interval&, int) override {
        const ParamValue* value = find(id, holdsText);
        if (!value) return FALSE;
        // Points into the stored string: setting this parameter again or deleting the block makes
        // it invalid.
        v = std::get<MSTR>(*value).c_str();
        return TRUE;
    }

    BOOL SetValue(ParamID id, TimeValue, int v, int) override { return store(id, holdsInt, v); }
    BOOL SetValue(ParamID id, TimeValue, float v, int) override { return store(id, holdsFloat, v); }
    BOOL SetValue(ParamID id, TimeValue, const Color& v, int) override {
        return store(id, [](ParamType2 type) { return type == TYPE_RGBA; }, v);
    }
    BOOL SetValue(ParamID id, TimeValue, const MCHAR* v, int) override { return store(id, holdsText, MSTR(v ? v : L"")); }

private:
    template <typename Accepts>
    ParamValue* find(ParamID id, Accepts accepts) {
        const int index = desc_->IDtoIndex(id);
        // The type test has to come before std::get in the callers, which throws when the variant
        // holds another kind. It is enough because defaults and stored values match their
        // parameter's type.
        if (index < 0 || !accepts(desc_->GetParamDefByIndex(index).type)) return nullptr;
        return &values_[size_t(index)];
    }
    template <typename Accepts>
    BOOL store(ParamID id, Accepts accepts, ParamValue value) {
        ParamValue* slot = find(id, accepts);
        if (!slot) return FALSE;
        *slot = std::move(value);
        return TRUE;
    }

    ParamBlockDesc2* desc_;
    ReferenceMaker* owner_;
    std::vector<ParamValue> values_;
};

// The value a parameter of this type holds when its description gives none of its kind.
ParamValue emptyValueOf(ParamType2 type) {
    if (holdsInt(type)) return 0;
    if (holdsFloat(type)) return 0.0f;
    if (type == TYPE_RGBA) return Color();
    if (holdsText(type)) return MSTR();
    // Types outside the groups, such as TYPE_TEXMAP, hold no value, and the getters and setters
    // refuse them.
    return std::monostate();
}

}  // namespace

ParamBlockDesc2::ParamBlockDesc2(Spec spec, std::vector<ParamDef> params) : spec_(std::move(spec)), params_(std::move(params)) {
    for (ParamDef& param : params_) {
        const ParamValue empty = emptyValueOf(param.type);
        // index() tells which kind the variant holds, not its value. There is no conversion: a
        // TYPE_FLOAT parameter given the int 2 starts at 0.0f, not 2.0f.
        if (param.defaultValue.index() != empty.index()) param.defaultValue = empty;
    }
    // Registers the object's own address, so a description bound to a class must stay where it was
    // built. One without a class descriptor is still usable but not found through any class.
    if (spec_.classDesc) spec_.classDesc->AddParamBlockDesc(this);
}

const ParamDef* ParamBlockDesc2::GetParamDef(ParamID id) const {
    const int index = IDtoIndex(id);
    return index < 0 ? nullptr : &params_[size_t(index)];
}

int ParamBlockDesc2::IDtoIndex(ParamID id) const {
    // With a repeated id the first parameter wins, and later ones can be reached only by index.
    for (size_t i = 0; i < params_.size(); ++i)
        if (params_[i].id == id) return int(i);
    return -1;
}

ParamID ParamBlockDesc2::IndextoID(int index) const {
    return index >= 0 && index < Count() ? params_[size_t(index)].id : ParamID(-1);
}

int ParamBlockDesc2::NameToIndex(const MCHAR* name) const {
    for (size_t i = 0; i < params_.size(); ++i)
        if (name && params_[i].internalName == name) return int(i);
    return -1;
}

int IParamBlock2::GetInt(ParamID id, TimeValue t, int tabIndex) {
    int v = 0;
    Interval valid = FOREVER;
    // A refusal reads as 0; callers who need to tell it from a stored 0 use GetValue.
    return GetValue(id, t, v, valid, tabIndex) ? v : 0;
}

float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex) {
    float v = 0;
    Interval valid = FOREVER;
    return GetValue(id, t, v, valid, tabIndex) ? v : 0.0f;
}

const MCHAR* IParamBlock2::GetStr(ParamID id, TimeValue t, int tabIndex) {
    const MCHAR* v = L"";
    Interval valid = FOREVER;
    // On success this is the block's own text, to be copied by a caller that keeps it past the
    // next change.
    return GetValue(id, t, v, valid, tabIndex) ? v : L"";
}

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner) {
    // The new block belongs to nobody until a maker takes it as a reference.
    return desc ? new ParamBlock2(desc, owner) : nullptr;
}

const char* paramTypeName(ParamType2 type) {
    switch (type) {
    case TYPE_FLOAT: return "TYPE_FLOAT";
    case TYPE_INT: return "TYPE_INT";
    case TYPE_RGBA: return "TYPE_RGBA";
    case TYPE_BOOL: return "TYPE_BOOL";
    case TYPE_ANGLE: return "TYPE_ANGLE";
    case TYPE_WORLD: return "TYPE_WORLD";
    case TYPE_STRING: return "TYPE_STRING";
    case TYPE_FILENAME: return "TYPE_FILENAME";
    case TYPE_TEXMAP: return "TYPE_TEXMAP";
    case TYPE_VOID: return "TYPE_VOID";
    case TYPE_DOUBLE: return "TYPE_DOUBLE";
    case TYPE_TSTR_BV: return "TYPE_TSTR_BV";
    case TYPE_POINT3_BV: return "TYPE_POINT3_BV";
    case TYPE_HWND: return "TYPE_HWND";
    case TYPE_INTPTR: return "TYPE_INTPTR";
    }
    // Reached only by a value outside the listed types; with no default case, compilers can warn
    // when a new enumerator is left out of the switch.
    return "TYPE_?";
}
