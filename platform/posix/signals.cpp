// Signal dispositions on POSIX.

#include <signal.h>

#include "platform/signals.h"

namespace quorin::os {

void ignoreFileSizeLimitSignal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace quorin::os
