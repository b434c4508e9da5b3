// The system on POSIX: uname(2).

#include <sys/utsname.h>

#include "platform/system_info.h"

namespace quorin::os {

std::string kernelDescription() {
    struct utsname names {};
    if (::uname(&names) != 0) return {};
    return std::string(names.sysname) + " " + names.release + " " + names.machine;
}

}  // namespace quorin::os
