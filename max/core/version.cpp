/*
 * Both forms come from the QUORIN_VERSION macro, so they cannot differ.
 */
#include "max/core/version.h"

#include "common/utf8.h"

namespace quorin::max {

std::string versionString() { return QUORIN_VERSION; }

std::wstring versionLabel() { return toWide(versionString()); }

}  // namespace quorin::max
