/*
 * Opens and tears down one command's GPU objects; release() clears what it destroys, so the
 * destructor can call it again.
 */
#include "cli/path_tracer_session.h"

namespace quorin {

// Needs ctx, which release() leaves null.
VkContext& PathTracerSession::open(const Args& args) {
    setup = selectGpuFromArgs(args, {});
    createDevice(*ctx, setup.instance, setup.gpu, {"VK_EXT_memory_budget"});
    return *ctx;
}

void PathTracerSession::release() {
    if (pt) pt->release();
    pt.reset();
    if (ctx) destroyDevice(*ctx);
    ctx.reset();
    if (setup.instance != VK_NULL_HANDLE) destroyInstance(setup.instance);
    setup.instance = VK_NULL_HANDLE;
}

}  // namespace quorin
