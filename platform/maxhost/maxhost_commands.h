#pragma once

#include <string>
#include <vector>

#include "platform/maxhost/fake_host.h"
#include "platform/maxhost/plugin_module.h"

namespace quorin::maxhost {

// The commands of quorin_maxhost, each printing to standard output. An Error ends a command.
void printClasses(const PluginModule& plugin);
// `which`: renderer, material, area, dome or creation.
void printParams(FakeHost& host, const std::string& which);
// The renderer's answers to the host's requirement codes 0 to 8.
void printRequirements(FakeHost& host);
// Translates the host's scene at t through the production renderer's scene export (a fresh
// translation, as for a final frame), writes it to `out` unless that is empty, and prints the
// render log and the scene statistics. False when the translation failed (after its error).
bool translateHostScene(FakeHost& host, TimeValue t, const std::string& out);

}  // namespace quorin::maxhost
