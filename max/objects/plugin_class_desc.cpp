/*
 * Supplies the plug-in's module handle to every descriptor derived from PluginClassDesc.
 */
#include "max/objects/plugin_class_desc.h"

#include "max/core/plugin_resources.h"

namespace quorin::max {

HINSTANCE PluginClassDesc::HInstance() { return pluginModuleHandle(); }

}  // namespace quorin::max
