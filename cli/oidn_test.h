#pragma once

#include <string>

#include "cli/oidn_options.h"
#include "render/gpu/vk_context.h"

namespace quorin {

// The oidn command after its checks: reference and noisy renders into one exportable buffer,
// the denoise in place in the chosen sync mode, the images and the error statistics.
// Built only with QUORIN_WITH_OIDN.
int runOidnTest(VkContext& context, const std::string& folder, const OidnOptions& options);

}  // namespace quorin
