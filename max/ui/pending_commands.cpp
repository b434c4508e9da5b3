/*
 * Answers the bug-report command with a trace line and opens no window.
 */
#include "max/ui/pending_commands.h"

#include "max/render/plugin_log.h"

namespace quorin::max {

void reportBugDialog() { recordTrace("ui: the bug-report dialog is not built in yet"); }

}  // namespace quorin::max
