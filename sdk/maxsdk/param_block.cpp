/*
 * Keeps the parameters of plug-in objects as typed values, described by a ParamBlockDesc2 and held
 * by index in a ParamBlock2. Access by id goes through the description to an index and then
 * through a type check, so a value is read or set only as the kind it holds. Numbers, colours and
 * text are stored and saved here, while texture maps are kept as references. A successful set
 * records the id and then notifies the dependents. A description can also hold class-wide values
 * of its own, and the IParamBlock2 getters turn a refused read into a zero, empty or null result.
 */
#include "sdk/maxsdk/param_block.h"

#include "sdk/maxsdk/class_desc.h"
#include "sdk/maxsdk/mtl.h"

namespace {

// These predicates group the types by the variant alternative that stores them: TYPE_BOOL shares
// int with TYPE_INT, and TYPE_ANGLE shares float with TYPE_FLOAT.
bool holdsInt(ParamType2 type) { return type == TYPE_INT || type == TYPE_BOOL; }
bool holdsFloat(ParamType2 type) { return type == TYPE_FLOAT || type == TYPE_ANGLE || type == TYPE_WORLD; }
bool holdsColor(ParamType2 type) { return type == TYPE_RGBA; }
bool holdsText(ParamType2 type) { return type == TYPE_STRING || type == TYPE_FILENAME; }
bool holdsMap(ParamType2 type) { return type == TYPE_TEXMAP; }

// The value a parameter of this type holds when its description gives none of its kind.
ParamValue emptyValueOf(ParamType2 type) {
    if (holdsInt(type)) return 0;
    if (holdsFloat(type)) return 0.0f;
    if (holdsColor(type)) return Color();
    if (holdsText(type)) return MSTR();
    // A map slot starts with no value and holds a ReferenceTarget pointer only once SetReference
    // has stored one.
    return std::monostate();
}

// Two types whose values are stored alike.
bool sameKind(ParamType2 a, ParamType2 b) { return emptyValueOf(a).index() == emptyValueOf(b).index(); }

// A parameter of an int, float, colour or text type keeps that alternative in values_ for the
// block's whole life. The std::get calls depend on it, as a mismatch would throw
// std::bad_variant_access.
class ParamBlock2 final : public IParamBlock2 {
public:
    // The defaults can be copied as they are, because the description has already replaced those
    // of the wrong kind.
    ParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner) : desc_(desc), owner_(owner) {
        for (int i = 0; i < desc->Count(); ++i) values_.push_back(desc->GetParamDefByIndex(i).defaultValue);
    }

    Class_ID ClassID() override { return kParamBlock2ClassId; }
    SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
    BlockID ID() override { return desc_->ID(); }
    ParamBlockDesc2* GetDesc() override { return desc_; }
    ReferenceMaker* GetOwner() override { return owner_; }
    int NumParams() override { return desc_->Count(); }
    ParamID IndextoID(int index) override { return desc_->IndextoID(index); }
    int IDtoIndex(ParamID id) override { return desc_->IDtoIndex(id); }

    // The texture maps of the slots are the block's references, one a parameter index.
    int NumRefs() override { return int(values_.size()); }
    // Reference numbers are parameter indices, so they have gaps: if only parameter 2 is a map,
    // references 0 and 1 answer null.
    ReferenceTarget* GetReference(int i) override {
        if (i < 0 || i >= NumRefs()) return nullptr;
        ReferenceTarget* const* map = std::get_if<ReferenceTarget*>(&values_[size_t(i)]);
        return map ? *map : nullptr;
    }

    // Values do not vary with time, so the getters ignore the time and leave the caller's interval
    // as it was.
    BOOL GetValue(ParamID id, TimeValue, int& v, Interval&, int) override { return read(id, holdsInt, v); }
    BOOL GetValue(ParamID id, TimeValue, float& v, Interval&, int) override { return read(id, holdsFloat, v); }
    BOOL GetValue(ParamID id, TimeValue, Color& v, Interval&, int) override { return read(id, holdsColor, v); }
    BOOL GetValue(ParamID id, TimeValue, const MCHAR*& v, Interval&, int) override {
        const ParamValue* value = find(id, holdsText);
        if (!value) return FALSE;
        // The pointer leads into the block's own string, so it must not be kept across a later
        // change of this parameter.
        v = std::get<MSTR>(*value).c_str();
        return TRUE;
    }
    BOOL GetValue(ParamID id, TimeValue, Texmap*& v, Interval&, int) override {
        const ParamValue* value = find(id, holdsMap);
        if (!value) return FALSE;
        ReferenceTarget* const* map = std::get_if<ReferenceTarget*>(value);
        // An empty slot, or a target that is not a Texmap, gives null, yet the call still answers
        // TRUE because the parameter exists.
        v = map ? dynamic_cast<Texmap*>(*map) : nullptr;
        return TRUE;
    }

    BOOL SetValue(ParamID id, TimeValue, int v, int) override { return store(id, holdsInt, v); }
    BOOL SetValue(ParamID id, TimeValue, float v, int) override { return store(id, holdsFloat, v); }
    BOOL SetValue(ParamID id, TimeValue, const Color& v, int) override { return store(id, holdsColor, v); }
    BOOL SetValue(ParamID id, TimeValue, const MCHAR* v, int) override {
        return store(id, holdsText, MSTR(v ? v : L""));
    }
    BOOL SetValue(ParamID id, TimeValue, Texmap* v, int) override {
        const int index = desc_->IDtoIndex(id);
        if (index < 0 || !holdsMap(desc_->GetParamDefByIndex(index).type)) return FALSE;
        // A map goes through ReplaceReference instead of store, so that the reference system knows
        // of the link and not just this block.
        ReplaceReference(index, v);
        changed(id);
        return TRUE;
    }

    ParamID LastNotifyParamID() override { return lastChanged_; }
    Interval GetValidity(TimeValue) override { return FOREVER; }

    // Maps are released through the reference system and other values go back to their defaults.
    // The closing notification covers the whole block instead of one for each parameter.
    void ResetAll(BOOL, BOOL) override {
        for (int i = 0; i < desc_->Count(); ++i) {
            if (holdsMap(desc_->GetParamDefByIndex(i).type)) ReplaceReference(i, nullptr);
            else values_[size_t(i)] = desc_->GetParamDefByIndex(i).defaultValue;
        }
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }

    ReferenceTarget* Clone(RemapDir& remap) override {
        auto* clone = new ParamBlock2(desc_, owner_);
        for (size_t i = 0; i < values_.size(); ++i) {
            // CloneRef decides which map the clone refers to, so a map shared within one cloning
            // operation can stay shared. Plain values are simply copied.
            if (holdsMap(desc_->GetParamDefByIndex(int(i)).type))
                clone->ReplaceReference(int(i), remap.CloneRef(GetReference(int(i))));
            else clone->values_[i] = values_[i];
        }
        BaseClone(this, clone, remap);
        return clone;
    }

    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

protected:
    void SetReference(int i, ReferenceTarget* target) override {
        // Other indices are ignored, since a pointer stored over a number or text would break
        // later reads of that parameter.
        if (i >= 0 && i < NumRefs() && holdsMap(desc_->GetParamDefByIndex(i).type)) values_[size_t(i)] = target;
    }

private:
    // Gives the slot for the id, or null when the id is unknown or its type is not one that
    // `accepts` admits. Kinds are not converted: asking for an int from a float parameter fails.
    template <typename Accepts>
    ParamValue* find(ParamID id, Accepts accepts) {
        const int index = desc_->IDtoIndex(id);
        if (index < 0 || !accepts(desc_->GetParamDefByIndex(index).type)) return nullptr;
        return &values_[size_t(index)];
    }
    template <typename Accepts, typename T>
    BOOL read(ParamID id, Accepts accepts, T& v) {
        const ParamValue* value = find(id, accepts);
        if (!value) return FALSE;
        v = std::get<T>(*value);
        return TRUE;
    }
    // The value arrives already wrapped in the variant, so one function serves numbers, colours
    // and text. The type check comes before the assignment, and a refused set notifies nobody.
    template <typename Accepts>
    BOOL store(ParamID id, Accepts accepts, ParamValue value) {
        ParamValue* slot = find(id, accepts);
        if (!slot) return FALSE;
        *slot = std::move(value);
        changed(id);
        return TRUE;
    }
    void changed(ParamID id) {
        // Recorded before the notification, so that a dependent can call LastNotifyParamID while
        // handling the message and learn which parameter changed.
        lastChanged_ = id;
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }

    // Neither pointer is owned. The description is consulted on almost every call, so it must
    // outlive the block.
    ParamBlockDesc2* desc_;
    ReferenceMaker* owner_;
    // Parallel to the description's parameters: the same index finds the definition and the value.
    std::vector<ParamValue> values_;
    ParamID lastChanged_ = -1;
};

IOResult ParamBlock2::Save(ISave* isave) {
    for (int i = 0; i < desc_->Count(); ++i) {
        const ParamDef& def = desc_->GetParamDefByIndex(i);
        // Maps are references and not values, so they get no chunk here.
        if (holdsMap(def.type)) continue;
        isave->BeginChunk(kParamValueChunk);
        // The id and the type precede the value, so Load can match a parameter whose index has
        // moved and notice one whose kind has changed. The widths and the order must stay in step
        // with Load.
        isave->WriteValue(int16_t(def.id));
        isave->WriteValue(uint8_t(def.type));
        const ParamValue& value = values_[size_t(i)];
        if (const int* v = std::get_if<int>(&value)) isave->WriteValue(int32_t(*v));
        else if (const float* f = std::get_if<float>(&value)) isave->WriteValue(*f);
        else if (const Color* c = std::get_if<Color>(&value)) {
            isave->WriteValue(c->r);
            isave->WriteValue(c->g);
            isave->WriteValue(c->b);
        } else if (const MSTR* text = std::get_if<MSTR>(&value)) isave->WriteWString(text->c_str());
        isave->EndChunk();
    }
    return IO_OK;
}

IOResult ParamBlock2::Load(ILoad* iload) {
    IOResult result;
    while ((result = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kParamValueChunk) {
            int16_t id = 0;
            uint8_t type = 0;
            if (iload->ReadValue(id) != IO_OK || iload->ReadValue(type) != IO_OK) return IO_ERROR;
            const int index = desc_->IDtoIndex(id);
            const ParamType2 savedType = static_cast<ParamType2>(type);
            // A chunk is used only if its id still exists and its kind still fits. A value saved
            // as TYPE_BOOL loads into a TYPE_INT parameter, since both are ints, but one saved as
            // TYPE_FLOAT does not, and the parameter keeps the value it had.
            if (index >= 0 && type <= TYPE_TEXMAP && sameKind(savedType, desc_->GetParamDefByIndex(index).type) &&
                !holdsMap(savedType)) {
                ParamValue& slot = values_[size_t(index)];
                if (holdsInt(savedType)) {
                    int32_t v = 0;
                    if (iload->ReadValue(v) != IO_OK) return IO_ERROR;
                    slot = int(v);
                } else if (holdsFloat(savedType)) {
                    float v = 0;
                    if (iload->ReadValue(v) != IO_OK) return IO_ERROR;
                    slot = v;
                } else if (holdsColor(savedType)) {
                    Color c;
                    if (iload->ReadValue(c.r) != IO_OK || iload->ReadValue(c.g) != IO_OK ||
                        iload->ReadValue(c.b) != IO_OK)
                        return IO_ERROR;
                    slot = c;
                } else {
                    MSTR text;
                    if (iload->ReadWString(text) != IO_OK) return IO_ERROR;
                    slot = std::move(text);
                }
            }
        }
        // Reached for skipped chunks too, so an unknown chunk or parameter does not stop the
        // loading of those after it.
        iload->CloseChunk();
    }
    return result == IO_END ? IO_OK : result;
}

}  // namespace

ParamBlockDesc2::ParamBlockDesc2(Spec spec, std::vector<ParamDef> params)
    : spec_(std::move(spec)), params_(std::move(params)) {
    for (ParamDef& param : params_) {
        const ParamValue empty = emptyValueOf(param.type);
        // A default of the wrong kind, such as an int given for a float parameter, is replaced by
        // the empty value and not converted: 5 becomes 0.0f.
        if (param.defaultValue.index() != empty.index()) param.defaultValue = empty;
        // Filled for every parameter or for none. Without P_CLASS_PARAMS the list stays empty, so
        // the size checks below make the class-wide getters answer zero and the setters FALSE.
        if (spec_.flags & P_CLASS_PARAMS) classValues_.push_back(param.defaultValue);
    }
    // Registered by address and last, when the parameters and class values are complete.
    if (spec_.classDesc) spec_.classDesc->AddParamBlockDesc(this);
}

const ParamDef* ParamBlockDesc2::GetParamDef(ParamID id) const {
    const int index = IDtoIndex(id);
    return index < 0 ? nullptr : &params_[size_t(index)];
}

// A linear search in which the first match wins, so ids must be unique for a later parameter to be
// reachable.
int ParamBlockDesc2::IDtoIndex(ParamID id) const {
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

int ParamBlockDesc2::GetInt(ParamID id, TimeValue) const {
    const int index = IDtoIndex(id);
    if (index < 0 || size_t(index) >= classValues_.size()) return 0;
    // A parameter of another kind yields null here and so reads as 0.
    const int* v = std::get_if<int>(&classValues_[size_t(index)]);
    return v ? *v : 0;
}

float ParamBlockDesc2::GetFloat(ParamID id, TimeValue) const {
    const int index = IDtoIndex(id);
    if (index < 0 || size_t(index) >= classValues_.size()) return 0.0f;
    const float* v = std::get_if<float>(&classValues_[size_t(index)]);
    return v ? *v : 0.0f;
}

BOOL ParamBlockDesc2::SetValue(ParamID id, TimeValue, int v) {
    const int index = IDtoIndex(id);
    // The type is checked because a plain assignment would switch the variant to int and make
    // later float reads of the parameter answer 0.
    if (index < 0 || size_t(index) >= classValues_.size() || !holdsInt(params_[size_t(index)].type)) return FALSE;
    classValues_[size_t(index)] = v;
    return TRUE;
}

BOOL ParamBlockDesc2::SetValue(ParamID id, TimeValue, float v) {
    const int index = IDtoIndex(id);
    if (index < 0 || size_t(index) >= classValues_.size() || !holdsFloat(params_[size_t(index)].type)) return FALSE;
    classValues_[size_t(index)] = v;
    return TRUE;
}

// A failed read cannot be told from a stored 0; callers that need the difference use GetValue. A
// float parameter holding 2.5 also gives 0 here, not 2.
int IParamBlock2::GetInt(ParamID id, TimeValue t, int tabIndex) {
    int v = 0;
    Interval valid = FOREVER;
    return GetValue(id, t, v, valid, tabIndex) ? v : 0;
}

float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex) {
    float v = 0;
    Interval valid = FOREVER;
    return GetValue(id, t, v, valid, tabIndex) ? v : 0.0f;
}

Color IParamBlock2::GetColor(ParamID id, TimeValue t, int tabIndex) {
    Color v;
    Interval valid = FOREVER;
    return GetValue(id, t, v, valid, tabIndex) ? v : Color();
}

const MCHAR* IParamBlock2::GetStr(ParamID id, TimeValue t, int tabIndex) {
    const MCHAR* v = L"";
    Interval valid = FOREVER;
    return GetValue(id, t, v, valid, tabIndex) ? v : L"";
}

Texmap* IParamBlock2::GetTexmap(ParamID id, TimeValue t, int tabIndex) {
    Texmap* v = nullptr;
    Interval valid = FOREVER;
    return GetValue(id, t, v, valid, tabIndex) ? v : nullptr;
}

MaxSDK::AssetManagement::AssetUser IParamBlock2::GetAssetUser(ParamID id, TimeValue t, int tabIndex) {
    const ParamDef* def = GetDesc() ? GetDesc()->GetParamDef(id) : nullptr;
    // Only a file name declared with an asset type becomes an asset; anything else gives an empty
    // AssetUser.
    if (!def || def->type != TYPE_FILENAME || def->assetType == 0) return {};
    return MaxSDK::AssetManagement::AssetUser(GetStr(id, t, tabIndex));
}

// The owner is only remembered, not told of the new block, so the caller has to keep the returned
// pointer.
IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner) {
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
    // Reached by values that match no case, such as a number cast to the enum.
    return "TYPE_?";
}
