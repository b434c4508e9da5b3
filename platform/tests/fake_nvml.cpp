// A stand-in for the NVIDIA management library with two devices, for the session's tests.
// Built twice: complete, and without nvmlDeviceGetUUID (FAKE_NVML_NO_UUID).

#include <cstdio>
#include <cstring>

namespace {
// The address of one of these entries serves as the device handle that callers pass back.
struct FakeDevice {
    const char* uuid;
    const char* name;
    int displayActive;
    unsigned arch;
    const char* busId;
};
const FakeDevice kDevices[] = {
    {"GPU-0123ABCD-4567-89AB-CDEF-0123456789AB", "NVIDIA GeForce RTX 4090", 1, 8, "00000000:01:00.0"},
    {"GPU-FFFFFFFF-0000-1111-2222-333333333333", "Future GPU", 0, 64, "00000000:02:00.0"},
};
// Callers fill in this layout through a plain C pointer, so the order and sizes of the fields must
// agree with the structure on their side.
struct PciInfo {
    char busIdLegacy[16];
    unsigned domain, bus, device, pciDeviceId, pciSubSystemId;
    char busId[32];
};
// Text that does not fit is cut and still ends in a zero byte; the result is 0, success, even
// then.
int copyText(const char* text, char* out, unsigned size) {
    std::snprintf(out, size, "%s", text);
    return 0;
}
// Works only for handles given out by nvmlDeviceGetHandleByIndex_v2, since nothing checks the
// pointer.
const FakeDevice* dev(void* handle) { return static_cast<const FakeDevice*>(handle); }
}  // namespace

extern "C" {
int nvmlInit_v2() { return 0; }
int nvmlShutdown() { return 0; }
int nvmlDeviceGetCount_v2(unsigned* count) {
    *count = 2;
    return 0;
}
int nvmlDeviceGetHandleByIndex_v2(unsigned i, void** handle) {
    // The valid indexes are 0 and 1; anything above gets an error code and leaves the handle
    // untouched.
    if (i >= 2) return 2;
    *handle = const_cast<FakeDevice*>(&kDevices[i]);
    return 0;
}
#ifndef FAKE_NVML_NO_UUID
int nvmlDeviceGetUUID(void* h, char* out, unsigned size) { return copyText(dev(h)->uuid, out, size); }
#endif
int nvmlDeviceGetName(void* h, char* out, unsigned size) { return copyText(dev(h)->name, out, size); }
int nvmlDeviceGetDisplayActive(void* h, int* state) {
    *state = dev(h)->displayActive;
    return 0;
}
int nvmlDeviceGetArchitecture(void* h, unsigned* arch) {
    *arch = dev(h)->arch;
    return 0;
}
int nvmlDeviceGetPciInfo_v3(void* h, PciInfo* info) {
    // Only busId is filled in afterwards, so the legacy id and the numbers read as empty and zero.
    std::memset(info, 0, sizeof *info);
    std::snprintf(info->busId, sizeof info->busId, "%s", dev(h)->busId);
    return 0;
}
struct Utilization {
    unsigned gpu, memory;
};
int nvmlDeviceGetUtilizationRates(void* h, Utilization* u) {
    // The handle's address tells the devices apart: the first reports 42, the other one 7.
    u->gpu = h == &kDevices[0] ? 42 : 7;
    u->memory = 0;
    return 0;
}
}
