/*
 * Derives both version texts from the QUORIN_VERSION macro, widening it on request.
 */
#include "max/ui/version.h"

#include "ipc/system.h"

namespace quorin::max {

std::string versionString() { return QUORIN_VERSION; }

std::wstring versionLabel() { return ipc::toWide(versionString()); }

}  // namespace quorin::max
