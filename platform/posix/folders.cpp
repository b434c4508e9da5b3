// Folders on POSIX.

#include <sys/stat.h>

#include <cerrno>

#include "platform/folders.h"

namespace quorin::os {

int createPrivateFolder(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno; }

}  // namespace quorin::os
