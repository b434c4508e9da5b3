/*
 * Keeps a process-wide list of static interfaces and runs their functions. An FPStaticInterface
 * adds itself on construction and removes itself on destruction, and lookups by identity or name
 * walk the list under the same mutex. Invoke checks the argument count against the published
 * description, then hands the call to the interface's own dispatch.
 */
#include "sdk/maxsdk/function_publishing.h"

#include <algorithm>
#include <mutex>

#include "sdk/maxsdk/host_setup.h"

namespace {

// The pointers are not owned: each interface takes itself out in its destructor.
struct Registry {
    std::mutex mutex;
    std::vector<FPStaticInterface*> interfaces;
};

Registry& registry() {
    static Registry* const instance = new Registry;  // interfaces may unregister during exit
    return *instance;
}

}  // namespace

const FPValue& FPParams::Param(int index) const {
    // Tested while still signed, because a negative index cast to size_t would become a huge one.
    if (index < 0 || index >= Count())
        throw std::out_of_range("parameter index " + std::to_string(index) + " out of range");
    return params[size_t(index)];
}

FPInterfaceDesc::FPInterfaceDesc(Interface_ID id, MSTR internalName, int description_, ClassDesc* cd_, ULONG flags_,
                                 std::vector<FPFunctionDef> functions_)
    : ID(id), internal_name(std::move(internalName)), description(description_), cd(cd_), flags(flags_),
      functions(std::move(functions_)) {}

FPInterfaceDesc::~FPInterfaceDesc() = default;

// The result points into the functions vector, so it stays valid only while that vector is
// unchanged. With duplicate ids the first entry wins.
const FPFunctionDef* FPInterfaceDesc::GetFunction(FunctionID id) const {
    const auto found =
        std::find_if(functions.begin(), functions.end(), [&](const FPFunctionDef& f) { return f.id == id; });
    return found == functions.end() ? nullptr : &*found;
}

const FPFunctionDef* FPInterfaceDesc::GetFunction(const MSTR& name) const {
    const auto found = std::find_if(functions.begin(), functions.end(),
                                    [&](const FPFunctionDef& f) { return f.internalName == name; });
    return found == functions.end() ? nullptr : &*found;
}

FPInterface::~FPInterface() = default;

FPStatus FPInterface::Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) {
    if (const FPFunctionDef* function = GetDesc()->GetFunction(fid)) {
        static const FPParams none;
        const FPParams& given = p ? *p : none;
        // Param is called only for its exception: with three declared parameters and one given,
        // Param(1) throws and names index 1. An id missing from the description skips this check
        // and goes straight to the dispatch, which receives p as passed, null included.
        if (given.Count() < int(function->params.size())) given.Param(given.Count());  // throws
    }
    return _dispatch_fn(fid, t, result, p);
}

FPStaticInterface::FPStaticInterface(Interface_ID id, MSTR internalName, int description, ClassDesc* cd, ULONG flags,
                                     std::vector<FPFunctionDef> functions)
    : FPInterfaceDesc(id, std::move(internalName), description, cd, flags, std::move(functions)) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Search and insertion happen under one lock, so two threads cannot both register the same
    // identity.
    const bool taken = std::any_of(r.interfaces.begin(), r.interfaces.end(),
                                   [&](const FPStaticInterface* other) { return other->ID == ID; });
    if (!taken) r.interfaces.push_back(this);
}

FPStaticInterface::~FPStaticInterface() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // For an interface refused as a duplicate this removes nothing, and the registered one stays.
    std::erase(r.interfaces, this);
}

FPInterface* GetCOREInterface(Interface_ID id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (FPStaticInterface* candidate : r.interfaces)
        if (candidate->ID == id) return candidate;
    return nullptr;
}

namespace maxsdk_host {

// Only identities are kept unique, so if two interfaces share a name the one registered first is
// found.
FPInterface* findCoreInterface(const MSTR& internalName) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (FPStaticInterface* candidate : r.interfaces)
        if (candidate->internal_name == internalName) return candidate;
    return nullptr;
}

}  // namespace maxsdk_host
