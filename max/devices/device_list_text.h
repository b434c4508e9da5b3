#pragma once

#include <string>

namespace quorin::max {

struct GpuListResult;

// The GPU list as scripts read it (QuorinDevices.list and .refresh), lines joined with "\n":
// "AUTO|<spec auto resolves to>", then per GPU "uuid|name|MiB|display|rayTracing|supported|reason"
// (flags 1 or 0, the reason "-" when there is none; nothing escaped); for a failed query the
// single line "ERROR|<error>".
std::string deviceListText(const GpuListResult& list);

}  // namespace quorin::max
