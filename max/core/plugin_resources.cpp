#include "max/core/plugin_resources.h"

#include <dlfcn.h>

namespace quorin::max {

HINSTANCE pluginModuleHandle() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<const void*>(&pluginModuleHandle), &info)) return nullptr;
    return info.dli_fbase;
}

const MCHAR* pluginString(int id) {
    const MCHAR* text = LoadStringResource(pluginModuleHandle(), id);
    return text ? text : L"";
}

}  // namespace quorin::max
