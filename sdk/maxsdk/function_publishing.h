#pragma once

// Function publishing: interfaces through which scripts call a plug-in's functions by name. A
// static interface describes itself (identity, internal name, functions with their typed
// parameters and results) and registers with the host while it exists; the host finds it by
// identity or name and invokes its functions by id with typed values.

#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/maxsdk/max_types.h"
#include "sdk/maxsdk/param_block.h"

class ClassDesc;

using FunctionID = short;
using FPStatus = int;
inline constexpr FPStatus FPS_OK = 1;
inline constexpr FPStatus FPS_NO_SUCH_FUNCTION = -1;

// Interface flags and function flags.
inline constexpr ULONG FP_CORE = 4;
inline constexpr int FP_NO_REDRAW = 1;

// One typed value: a parameter or a result.
class FPValue {
public:
    ParamType2 type = TYPE_VOID;
    float f = 0;
    int i = 0;
    BOOL b = FALSE;
    double d = 0;
    MSTR s;
    Point3 p;
    HWND hwnd = nullptr;
    intptr_t ptr = 0;

    // clang-format off
    static FPValue Float(float v) { FPValue x; x.type = TYPE_FLOAT; x.f = v; return x; }
    static FPValue Int(int v) { FPValue x; x.type = TYPE_INT; x.i = v; return x; }
    static FPValue Bool(bool v) { FPValue x; x.type = TYPE_BOOL; x.b = v ? TRUE : FALSE; return x; }
    static FPValue Double(double v) { FPValue x; x.type = TYPE_DOUBLE; x.d = v; return x; }
    static FPValue String(MSTR v) { FPValue x; x.type = TYPE_TSTR_BV; x.s = std::move(v); return x; }
    static FPValue Point(Point3 v) { FPValue x; x.type = TYPE_POINT3_BV; x.p = v; return x; }
    static FPValue Window(HWND v) { FPValue x; x.type = TYPE_HWND; x.hwnd = v; return x; }
    static FPValue IntPtr(intptr_t v) { FPValue x; x.type = TYPE_INTPTR; x.ptr = v; return x; }
    // clang-format on
};

// The parameters of one call, in order.
class FPParams {
public:
    std::vector<FPValue> params;
    int Count() const { return int(params.size()); }
    // Throws std::out_of_range naming the index when the call has no such parameter.
    const FPValue& Param(int index) const;
};

struct FPParamDef {
    MSTR name;
    ParamType2 type = TYPE_VOID;
};

struct FPFunctionDef {
    FunctionID id = 0;
    MSTR internalName;
    int description = 0;
    ParamType2 resultType = TYPE_VOID;
    int flags = 0;
    std::vector<FPParamDef> params;
};

// What an interface publishes.
class FPInterfaceDesc {
public:
    FPInterfaceDesc(Interface_ID id, MSTR internalName, int description, ClassDesc* cd, ULONG flags,
                    std::vector<FPFunctionDef> functions);
    virtual ~FPInterfaceDesc();

    Interface_ID ID;
    MSTR internal_name;
    int description;
    ClassDesc* cd;
    ULONG flags;
    std::vector<FPFunctionDef> functions;

    // Null when the interface has no such function.
    const FPFunctionDef* GetFunction(FunctionID id) const;
    const FPFunctionDef* GetFunction(const MSTR& internalName) const;
};

class FPInterface {
public:
    virtual ~FPInterface();
    virtual FPInterfaceDesc* GetDesc() = 0;
    // Calls the function: a call with fewer parameters than the function declares is refused
    // with std::out_of_range for the first missing index before anything runs; otherwise the
    // interface's dispatch answers (FPS_OK, or FPS_NO_SUCH_FUNCTION for an unknown id).
    FPStatus Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* p = nullptr);

protected:
    virtual FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) = 0;
};

// An interface that is its own description and is registered with the host (as a core
// interface) for as long as it exists; a second interface with the same identity is not
// registered.
class FPStaticInterface : public FPInterface, public FPInterfaceDesc {
public:
    FPStaticInterface(Interface_ID id, MSTR internalName, int description, ClassDesc* cd, ULONG flags,
                      std::vector<FPFunctionDef> functions);
    ~FPStaticInterface() override;
    FPInterfaceDesc* GetDesc() override { return this; }
};

// The registered core interface of that identity; null when none.
FPInterface* GetCOREInterface(Interface_ID id);
