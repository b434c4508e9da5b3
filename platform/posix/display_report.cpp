/*
 * Ignores the identifier and returns a default-constructed report on POSIX.
 */
#include "platform/display_report.h"

namespace quorin {

DisplayReport detectDisplays(const uint8_t luid[8]) { return DisplayReport{}; }

}  // namespace quorin
