// The environment variables that change what GPU enumeration sees, for tests.

#include "render/gpu/gpu_info.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorin {

// Returns an empty string for an unset variable, so callers can't tell unset from empty. strnlen
// stops at 1024, which makes 1023 characters the longest value accepted.
std::string getEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return {};
    size_t length = strnlen(value, 1024);
    if (length >= 1024) return {};  // absurdly long values count as absent
    return std::string(value, length);
}

// Splits at commas and semicolons, trims spaces and drops empty entries: " a, ;b" gives "a" and
// "b". Spaces inside an entry are kept.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> entries;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(",;", start);
        if (end == std::string::npos) end = text.size();
        size_t a = start, b = end;
        while (a < b && text[a] == ' ') ++a;
        while (b > a && text[b - 1] == ' ') --b;
        if (b > a) entries.push_back(text.substr(a, b - a));
        // When no separator is left, `end` is the text's size, so `start` passes it and the loop
        // ends.
        start = end + 1;
    }
    return entries;
}

static std::string lowerWithoutGpuPrefixAndDashes(const std::string& text) {
    std::string s = text;
    // Lowers ASCII letters only, so the result doesn't depend on the locale.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    // The prefix has to go before the dashes, as its own dash is part of the match: "GPU-12AB-34"
    // becomes "12ab34".
    if (s.size() > 3 && s.compare(0, 4, "gpu-") == 0) s.erase(0, 4);
    s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
    return s;
}

std::string normalizeFilterEntry(const std::string& text) { return lowerWithoutGpuPrefixAndDashes(text); }
std::string normalizeUuidArg(const std::string& text) { return lowerWithoutGpuPrefixAndDashes(text); }

// Reads key=value entries; those without '=' or with an unknown key are skipped. A repeated noext
// or nofeature adds to its list, while for the other keys the last valid entry wins.
// "driver=535.20;noext=A;noext=B" gives driver 535 and 20, and hides A and B.
GpuFakeHook parseGpuFakeHook(const std::string& raw) {
    GpuFakeHook hook;
    hook.raw = raw;
    for (const std::string& entry : splitList(raw)) {
        size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        std::string key = entry.substr(0, eq);
        std::string value = entry.substr(eq + 1);
        if (key == "driver" || key == "vulkan") {
            int major = 0, minor = 0;
            // One number is enough: "1" gives major 1 and minor 0. A value with no leading number
            // leaves the hook as it was.
            if (std::sscanf(value.c_str(), "%d.%d", &major, &minor) < 1) continue;
            if (key == "driver") {
                hook.driverMajor = major;
                hook.driverMinor = minor;
            } else {
                hook.vulkanMajor = major;
                hook.vulkanMinor = minor;
            }
        } else if (key == "noext") {
            hook.noext.push_back(value);
        } else if (key == "nofeature") {
            hook.nofeature.push_back(value);
        } else if (key == "arch") {
            int arch = 0;
            // -2 marks the explicit "none", and a value that isn't a number leaves `arch`
            // unchanged.
            if (value == "none") hook.arch = -2;
            else if (std::sscanf(value.c_str(), "%d", &arch) == 1) hook.arch = arch;
        } else if (key == "name") {
            hook.name = value;
        }
    }
    return hook;
}

bool GpuFakeHook::hidesExtension(const std::string& n) const {
    return std::find(noext.begin(), noext.end(), n) != noext.end();
}

bool GpuFakeHook::hidesFeature(const std::string& n) const {
    return std::find(nofeature.begin(), nofeature.end(), n) != nofeature.end();
}

// The variable is read once, on the first call, and later changes to it have no effect.
// Initialisation of the local static is thread-safe, and the reference stays valid until the
// program exits.
const GpuFakeHook& gpuFakeHook() {
    static const GpuFakeHook hook = parseGpuFakeHook(getEnv("QUORIN_TEST_GPU_FAKE"));
    return hook;
}

}  // namespace quorin
