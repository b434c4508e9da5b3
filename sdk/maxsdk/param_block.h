#pragma once

// Parameter blocks: a plug-in describes its parameters once (ParamBlockDesc2, built when the
// module loads and bound to its class descriptor); the host builds blocks from a description
// (IParamBlock2) and keeps their values. The stand-in keeps one value a parameter, the same at
// every time (no animation keys): every read leaves its validity interval as it was. The values
// of class parameters (P_CLASS_PARAMS) live in the description itself.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sdk/maxsdk/animatable.h"
#include "sdk/maxsdk/asset_user.h"

class ClassDesc2;
class ParamMap2UserDlgProc;
class Texmap;

// Value types of parameters, and of the parameters and results of published functions.
enum ParamType2 {
    TYPE_FLOAT,
    TYPE_INT,
    TYPE_RGBA,
    TYPE_BOOL,
    TYPE_ANGLE,
    TYPE_WORLD,
    TYPE_STRING,
    TYPE_FILENAME,
    TYPE_TEXMAP,
    TYPE_VOID,
    TYPE_DOUBLE,
    TYPE_TSTR_BV,    // a wide string, by value
    TYPE_POINT3_BV,  // a Point3, by value
    TYPE_HWND,
    TYPE_INTPTR,  // an address-sized integer
};

// Parameter flags.
inline constexpr int P_ANIMATABLE = 0x1;

// Block flags.
inline constexpr int P_CLASS_PARAMS = 0x01;
inline constexpr int P_AUTO_CONSTRUCT = 0x02;
inline constexpr int P_AUTO_UI = 0x04;
inline constexpr int P_MULTIMAP = 0x20;

// Edit modes (BeginEditParams flags); a class-parameter rollout shows in those of its mask.
inline constexpr int BEGIN_EDIT_CREATE = 0x1;

// Rollup flags of a rollout: it opens rolled up.
inline constexpr int APPENDROLL_CLOSED = 0x1;

// Asset types of file-name parameters.
inline constexpr int kBitmapAsset = 1;

// Rollout controls that present a parameter.
enum ControlType2 {
    CONTROL_NONE,  // no control: the plug-in's own code writes the parameter
    TYPE_SPINNER,
    TYPE_SINGLECHECKBOX,
    TYPE_EDITBOX,
    TYPE_RADIO,
    TYPE_INT_COMBOBOX,
    TYPE_COLORSWATCH,
    TYPE_TEXMAPBUTTON,
    TYPE_FILEOPENBUTTON,
};

// What a spinner edits.
enum EditSpinnerType {
    EDITTYPE_FLOAT,
    EDITTYPE_INT,
    EDITTYPE_UNIVERSE,  // a world distance in the host's display units
};

// A spinner step of 0 lets the host choose it from the value.
inline constexpr float SPIN_AUTOSCALE = 0.0f;

// A parameter's value: nothing (a texture-map slot left empty), an integer (also booleans), a
// float (also angles and world distances), a colour, a text (also file names) or the texture map
// of a slot (a reference of the block).
using ParamValue = std::variant<std::monostate, int, float, Color, MSTR, ReferenceTarget*>;

struct ParamUiItem {
    MSTR text;
    int value = 0;
};

struct ParamUi {
    ControlType2 control = CONTROL_NONE;
    EditSpinnerType editType = EDITTYPE_FLOAT;  // spinners
    std::vector<int> controlIds{};              // edit and spinner, or the one control, or one a radio button
    float scale = SPIN_AUTOSCALE;               // spinner step
    std::vector<ParamUiItem> items{};           // radio buttons and drop-down lists
    int mapId = 0;                              // the rollout of a block with several
    MSTR caption{};                             // file-open buttons: the file dialog's caption
    MSTR fileTypes{};                           // and its file types ("name|patterns|...|")
};

struct ParamRange {
    ParamValue low;
    ParamValue high;
};

struct ParamDef {
    ParamID id = 0;
    MSTR internalName{};
    ParamType2 type = TYPE_FLOAT;
    int flags = 0;
    int localNameId = 0;  // string resource of the display name
    ParamValue defaultValue{};
    std::optional<ParamRange> range{};
    ParamUi ui{};
    std::vector<DWORD> extraTags{};  // further description tags that take no value
    int assetType = 0;               // file names: the kind of asset they name (0: none)
    int subTexNo = -1;               // texture maps: the owner's sub-texmap index (-1: none)
};

// One rollout of a block's automatic user interface.
struct RolloutSpec {
    int mapId = 0;
    int dialogId = 0;
    int titleId = 0;  // string resource
    int flagMask = 0;
    int rollupFlags = 0;
    ParamMap2UserDlgProc* dialogProc = nullptr;
};

class ParamBlockDesc2 {
public:
    struct Spec {
        BlockID id = 0;
        MSTR internalName{};
        int localNameId = 0;
        ClassDesc2* classDesc = nullptr;
        int flags = 0;
        int refNumber = 0;  // the owner's reference that holds an automatically built block
        std::vector<RolloutSpec> rollouts;
        int showMask = 0;  // class parameters: the edit modes that show the rollout
    };

    // Binds the description to its class descriptor, which then lists it.
    ParamBlockDesc2(Spec spec, std::vector<ParamDef> params);
    ParamBlockDesc2(const ParamBlockDesc2&) = delete;
    ParamBlockDesc2& operator=(const ParamBlockDesc2&) = delete;

    BlockID ID() const { return spec_.id; }
    const MSTR& InternalName() const { return spec_.internalName; }
    int LocalNameId() const { return spec_.localNameId; }
    ClassDesc2* ClassDescriptor() const { return spec_.classDesc; }
    int Flags() const { return spec_.flags; }
    int RefNo() const { return spec_.refNumber; }
    int ShowMask() const { return spec_.showMask; }
    const std::vector<RolloutSpec>& Rollouts() const { return spec_.rollouts; }

    int Count() const { return int(params_.size()); }
    const ParamDef& GetParamDefByIndex(int index) const { return params_.at(size_t(index)); }
    const ParamDef* GetParamDef(ParamID id) const;
    int IDtoIndex(ParamID id) const;  // -1 when missing
    ParamID IndextoID(int index) const;
    int NameToIndex(const MCHAR* name) const;  // -1 when missing

    // Class parameters: the values every object of the class shares, starting at the defaults.
    // Reads answer 0 for an unknown parameter or one of another type; writes report it.
    int GetInt(ParamID id, TimeValue t = 0) const;
    float GetFloat(ParamID id, TimeValue t = 0) const;
    BOOL SetValue(ParamID id, TimeValue t, int v);
    BOOL SetValue(ParamID id, TimeValue t, float v);

private:
    Spec spec_;
    std::vector<ParamDef> params_;
    std::vector<ParamValue> classValues_;
};

class IParamBlock2 : public ReferenceTarget {
public:
    virtual BlockID ID() = 0;
    virtual ParamBlockDesc2* GetDesc() = 0;
    virtual ReferenceMaker* GetOwner() = 0;
    virtual int NumParams() = 0;
    virtual ParamID IndextoID(int index) = 0;
    virtual int IDtoIndex(ParamID id) = 0;

    // Typed reads at time t, narrowing `valid`; FALSE for an unknown parameter or one of
    // another type. Integers serve TYPE_INT and TYPE_BOOL, floats TYPE_FLOAT, TYPE_ANGLE and
    // TYPE_WORLD, texts TYPE_STRING and TYPE_FILENAME (the text lives until the next write),
    // texture maps TYPE_TEXMAP.
    virtual BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& valid, int tabIndex = 0) = 0;
    virtual BOOL GetValue(ParamID id, TimeValue t, Texmap*& v, Interval& valid, int tabIndex = 0) = 0;

    // Typed writes; each tells the block's dependents (REFMSG_CHANGE) and becomes the last
    // changed parameter. A texture map becomes a reference of the block.
    virtual BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0) = 0;
    virtual BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0) = 0;
    virtual BOOL SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex = 0) = 0;
    virtual BOOL SetValue(ParamID id, TimeValue t, const MCHAR* v, int tabIndex = 0) = 0;
    virtual BOOL SetValue(ParamID id, TimeValue t, Texmap* v, int tabIndex = 0) = 0;

    // The parameter the last write changed; -1 before any.
    virtual ParamID LastNotifyParamID() = 0;
    // The times over which every value read at t holds.
    virtual Interval GetValidity(TimeValue t) = 0;
    // Every parameter back to its default (texture-map slots emptied), then one change message.
    virtual void ResetAll(BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE) = 0;

    // Reads that answer 0, 0.0, black, an empty text or null when the read fails.
    int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0);
    float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Color GetColor(ParamID id, TimeValue t = 0, int tabIndex = 0);
    const MCHAR* GetStr(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Texmap* GetTexmap(ParamID id, TimeValue t = 0, int tabIndex = 0);
    // The file a file-name parameter of an asset type names at t; an asset user of no file for
    // any other parameter.
    MaxSDK::AssetManagement::AssetUser GetAssetUser(ParamID id, TimeValue t = 0, int tabIndex = 0);
};

// A new block of the description with every parameter at its default, owned by whoever
// refers to it (its owner is told which object it belongs to, not given a reference).
//
// A block saves one chunk (kParamValueChunk) a value parameter: the parameter id (i16), its
// type (u8), then the value (i32; f32; three f32; or the text's characters as u32 words). Texture
// maps are references of the block, saved by the host. Loading sets each parameter the
// description still has with the same kind of value; parameters saved by another version of
// the description that it no longer has, or whose kind changed, are skipped, and parameters
// the saved block did not have keep their defaults.
IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);
inline constexpr USHORT kParamValueChunk = 0x0010;

// The super class and Class_ID the host files blocks under.
inline constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x82;
inline constexpr Class_ID kParamBlock2ClassId{0x82, 0};

// The type's name as the SDK spells it ("TYPE_INT").
const char* paramTypeName(ParamType2 type);
