#pragma once

// Creating folders with the permissions the system is asked for.
// Nothing here throws or writes a message: a call that can fail returns an errno value
// (0 = success) and the caller decides what the failure means and how it reads.

#include <string>

namespace quorin::os {

// Creates one folder (its parent must exist) that only its owner may read, write and search
// (0700, whatever the umask allows). EEXIST when anything already has the name.
int createPrivateFolder(const std::string& path);

}  // namespace quorin::os
