/*
 * Builds a comma-separated summary of an update, one part per call.
 */
#include "render/pt/scene_update.h"

namespace quorin {

void describeUpdate(std::string& summary, const char* part) {
    if (!summary.empty()) summary += ", ";
    summary += part;
}

}  // namespace quorin
