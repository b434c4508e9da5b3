#pragma once

// The modules loaded into this process (its program and the shared objects the loader mapped),
// each found by an address inside it: a module can ask for its own file and load address.
// Nothing here throws or writes a message: a lookup that finds nothing returns an empty result.

#include <string>

namespace quorin::os {

// The file of the module that holds `address`, as an absolute path (a relative name the loader
// recorded is resolved against the working folder, links included); empty when no module holds
// the address or its path cannot be resolved.
std::string moduleFile(const void* address);

// The address the module that holds `address` is loaded at (what the system's resource calls
// take as the module's handle); null when no module holds it.
void* moduleBase(const void* address);

}  // namespace quorin::os
