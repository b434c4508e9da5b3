// Loaded modules on POSIX: dladdr(3).

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "platform/loaded_module.h"

namespace quorin::os {

std::string moduleFile(const void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
    // The loader may report a relative name, which realpath resolves from the current directory. A
    // failed lookup or resolution gives an empty string.
    if (info.dli_fname[0] == '/') return info.dli_fname;
    char resolved[PATH_MAX];
    return ::realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string();
}

void* moduleBase(const void* address) {
    Dl_info info{};
    return ::dladdr(address, &info) ? info.dli_fbase : nullptr;
}

}  // namespace quorin::os
