// Until the plug-in's interactive sessions exist there is no ActiveShade session of the host to
// count; the sessions' own count replaces this.
#include "max/vfb/ipr_controller.h"

namespace quorin::max::ipr {
int activeShadeSessionCount() { return 0; }
}  // namespace quorin::max::ipr
