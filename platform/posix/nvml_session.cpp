/*
 * Loads the NVIDIA management library at run time and takes a snapshot of its GPUs, so the program
 * needs no link-time dependency on it. The constructor does the whole sequence: open the library,
 * resolve entry points, initialise, then list the devices; it reports failure through error and
 * leaves ok unset. Lookups by UUID read the snapshot, while utilization is queried live through
 * the stored handles. The destructor undoes the steps in reverse, so handles and entry points must
 * not be used after it.
 */
#include "platform/nvml_session.h"

#include <dlfcn.h>

#include <cstring>

namespace quorin {

namespace {

// Our own declarations of the few NVML entry points used (C ABI, int results, 0 = success).
using NvmlDeviceHandle = void*;
// The library writes through a pointer to this struct, so field order and sizes must match its
// ABI: 16 + 5 * 4 + 32 = 68 bytes.
struct NvmlPciInfo {  // nvmlPciInfo_t as of the _v3 query
    char busIdLegacy[16];
    unsigned domain;
    unsigned bus;
    unsigned device;
    unsigned pciDeviceId;
    unsigned pciSubSystemId;
    char busId[32];
};
struct NvmlUtilization {
    unsigned gpu;
    unsigned memory;
};
using InitFn = int (*)();
using GetCountFn = int (*)(unsigned*);
using GetHandleFn = int (*)(unsigned, NvmlDeviceHandle*);
using GetTextFn = int (*)(NvmlDeviceHandle, char*, unsigned);
using GetStateFn = int (*)(NvmlDeviceHandle, int*);
using GetPciFn = int (*)(NvmlDeviceHandle, NvmlPciInfo*);
using GetArchFn = int (*)(NvmlDeviceHandle, unsigned*);
using GetUtilFn = int (*)(NvmlDeviceHandle, NvmlUtilization*);
using ShutdownFn = int (*)();

// The result is null when the library lacks the symbol, so callers test it before use.
template <typename Fn>
Fn lookup(void* module, const char* name) {
    return reinterpret_cast<Fn>(dlsym(module, name));
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

NvmlSession::NvmlSession(const char* library) {
    module_ = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
        error = std::string(library) + " not found";
        return;
    }
    auto init = lookup<InitFn>(module_, "nvmlInit_v2");
    auto getCount = lookup<GetCountFn>(module_, "nvmlDeviceGetCount_v2");
    auto getHandle = lookup<GetHandleFn>(module_, "nvmlDeviceGetHandleByIndex_v2");
    auto getUuid = lookup<GetTextFn>(module_, "nvmlDeviceGetUUID");
    auto getName = lookup<GetTextFn>(module_, "nvmlDeviceGetName");
    auto getDisplayActive = lookup<GetStateFn>(module_, "nvmlDeviceGetDisplayActive");
    auto getDisplayMode = lookup<GetStateFn>(module_, "nvmlDeviceGetDisplayMode");
    auto getPci = lookup<GetPciFn>(module_, "nvmlDeviceGetPciInfo_v3");
    auto getArch = lookup<GetArchFn>(module_, "nvmlDeviceGetArchitecture");
    getUtilizationRates_ = dlsym(module_, "nvmlDeviceGetUtilizationRates");
    // init() stands last so that it runs only when the required entry points exist; the display,
    // PCI, architecture and utilization queries are optional.
    if (!init || !getCount || !getHandle || !getUuid || !getName || init() != 0) {
        error = "nvmlInit_v2 failed";
        return;
    }
    unsigned count = 0;
    if (getCount(&count) != 0) count = 0;
    for (unsigned i = 0; i < count; ++i) {
        NvmlDeviceHandle handle = nullptr;
        // A device without a handle is skipped, but the others keep their NVML index: if 1 of 0..2
        // fails, devices holds indices 0 and 2.
        if (getHandle(i, &handle) != 0) continue;
        NvmlDevice dev;
        dev.index = static_cast<int32_t>(i);
        char text[128];
        std::memset(text, 0, sizeof text);
        if (getUuid(handle, text, sizeof text) == 0) dev.uuid.assign(text, strnlen(text, sizeof text));
        std::memset(text, 0, sizeof text);
        if (getName(handle, text, sizeof text) == 0) dev.name.assign(text, strnlen(text, sizeof text));
        int state = 0;
        if (getDisplayActive && getDisplayActive(handle, &state) == 0) dev.displayActive = state;
        if (getDisplayMode && getDisplayMode(handle, &state) == 0) dev.displayMode = state;
        unsigned arch = 0;
        // The bound also keeps a huge value from turning negative in the cast: 0xffffffff would
        // become -1. Rejected values leave the field's default.
        if (getArch && getArch(handle, &arch) == 0 && arch < 64) dev.arch = static_cast<int32_t>(arch);
        NvmlPciInfo pci;
        std::memset(&pci, 0, sizeof pci);
        if (getPci && getPci(handle, &pci) == 0) dev.pciBusId.assign(pci.busId, strnlen(pci.busId, sizeof pci.busId));
        // Both vectors grow together, because gpuUtilization uses a position in devices to pick
        // the handle.
        handles_.push_back(handle);
        devices.push_back(std::move(dev));
    }
    ok = true;
}

NvmlSession::~NvmlSession() {
    if (!module_) return;
    // ok is set only after a successful init, so shutdown is never called without one.
    if (ok) {
        if (auto shutdown = lookup<ShutdownFn>(module_, "nvmlShutdown")) shutdown();
    }
    dlclose(module_);
}

// The pointer refers into devices and is valid only while that vector is unchanged and the session
// lives.
const NvmlDevice* NvmlSession::findByUuid(const std::string& uuid) const {
    for (const NvmlDevice& d : devices)
        if (equalIgnoringCase(d.uuid, uuid)) return &d;
    return nullptr;
}

int NvmlSession::gpuUtilization(uint32_t nvmlIndex) const {
    if (!getUtilizationRates_) return -1;
    auto getUtil = reinterpret_cast<GetUtilFn>(getUtilizationRates_);
    for (size_t i = 0; i < devices.size(); ++i) {
        // The NVML index is searched for, not used as a position, since skipped devices leave
        // gaps. A missing index, entry point or reading gives -1.
        if (devices[i].index != static_cast<int32_t>(nvmlIndex)) continue;
        NvmlUtilization rates{};
        if (getUtil(handles_[i], &rates) != 0) return -1;
        return static_cast<int>(rates.gpu);
    }
    return -1;
}

}  // namespace quorin
