#pragma once

// What system this process runs on, for reports.
// Nothing here throws or writes a message: what the system does not tell comes back empty.

#include <string>

namespace quorin::os {

// The kernel's name, release and machine, separated by spaces ("Linux 6.1.0-18-amd64 x86_64");
// empty when the system does not say.
std::string kernelDescription();

}  // namespace quorin::os
