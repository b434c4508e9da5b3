// Whether Mesa keeps compiled shaders on disk, judged the way Mesa itself chooses: the switch
// that turns the cache off, then the folder it would write to.

#include "standin/software_rtx/layer_state.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace quorin::software_rtx {

namespace {

const char* firstSet(const char* name, const char* legacyName) {
    const char* value = std::getenv(name);
    if (!value) value = std::getenv(legacyName);
    return value;
}

// Mesa reads a boolean option as false for "0", "n", "no", "f" and "false" (any case), and as
// true for any other text.
bool optionSaysTrue(const char* value) {
    if (!value || !*value) return false;
    std::string text(value);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !(text == "0" || text == "n" || text == "no" || text == "f" || text == "false");
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

// The folder Mesa puts its cache into, or below which it creates it.
std::string cacheBase(std::string& how) {
    if (const char* dir = firstSet("MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR"); dir && *dir) {
        how = "MESA_SHADER_CACHE_DIR";
        return dir;
    }
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
        how = "XDG_CACHE_HOME";
        return xdg;
    }
    how = "the home folder";
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.cache";
}

// The folder is writable, or does not exist yet and can be made in a writable parent.
bool canWriteInto(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0;
    const size_t slash = folder.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(parent.c_str(), W_OK | X_OK) == 0;
}

struct CacheState {
    bool usable = false;
    std::string why;
};

CacheState readCacheState() {
    CacheState state;
    const char* disable = firstSet("MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE");
    if (optionSaysTrue(disable)) {
        state.why = std::string("Mesa's shader cache is off (MESA_SHADER_CACHE_DISABLE=") + disable + ")";
        return state;
    }
    std::string how;
    const std::string base = cacheBase(how);
    if (base.empty()) {
        state.why = "Mesa's shader cache has no folder (no home folder)";
        return state;
    }
    if (!canWriteInto(base)) {
        state.why = "Mesa's shader cache folder " + base + " (from " + how + ") is not writable";
        return state;
    }
    state.usable = true;
    return state;
}

}  // namespace

bool mesaShaderCacheUsable(std::string* why) {
    static const CacheState state = readCacheState();
    if (why) *why = state.why;
    return state.usable;
}

}  // namespace quorin::software_rtx
