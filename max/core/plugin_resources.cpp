/*
 * Loads strings from the module that contains this code, located by a function's own address; a
 * missing string reads as empty text.
 */
#include "max/core/plugin_resources.h"

#include "platform/loaded_module.h"

namespace quorin::max {

HINSTANCE pluginModuleHandle() { return os::moduleBase(reinterpret_cast<const void*>(&pluginModuleHandle)); }

const MCHAR* pluginString(int id) {
    const MCHAR* text = LoadStringResource(pluginModuleHandle(), id);
    return text ? text : L"";
}

}  // namespace quorin::max
