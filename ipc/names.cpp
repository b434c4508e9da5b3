/*
 * Makes names for pipes and shared-memory sections, checks section names and removes leftover
 * sections; the prefix in makeIpcName and the one in removeOrphanedSections must stay the same for
 * the removal to match.
 */
#include "ipc/names.h"

#include <atomic>
#include <cstdio>

#include "ipc/records.h"
#include "platform/clock.h"
#include "platform/shared_objects.h"
#include "platform/this_process.h"

namespace quorin::ipc {

namespace {
std::atomic<uint32_t> g_nameCounter{0};
}

std::string makeIpcName(const char* purpose) {
    char name[128];
    // fetch_add returns the old value, so the first name gets 1 and threads calling at once get
    // different numbers.
    std::snprintf(name, sizeof name, "quorin-%lu-%u-%llu-%s", static_cast<unsigned long>(os::processId()),
                  g_nameCounter.fetch_add(1) + 1, static_cast<unsigned long long>(os::tickMs()), purpose);
    return name;
}

unsigned removeOrphanedSections() { return os::removeOrphanedSharedObjects("quorin-"); }

bool isValidSectionName(std::string_view name) {
    if (name.empty() || name.size() >= kSectionNameBytes) return false;
    for (const char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace quorin::ipc
