// oidn: GPU-to-GPU denoising test. The test renderer writes colour, albedo and normal into one
// exportable Vulkan buffer that OpenImageDenoise reads and writes in place on the same GPU.
// The denoiser bridge is built only with QUORIN_WITH_OIDN; without it the command stops after
// its checks.
#include "cli/args.h"
#include "cli/commands.h"
#include "cli/gpu_setup.h"
#include "cli/instance_guard.h"
#include "cli/oidn_options.h"
#include "cli/output_paths.h"
#include "cli/settings.h"
#include "common/error.h"
#include "render/gpu/vk_context.h"

#if QUORIN_WITH_OIDN
#include "cli/oidn_test.h"
#endif

namespace quorin {

int cmdOidn(const Args& args) {
    args.requireNoPositionals();
    const std::string folder = outputDir(args, m0OutputDir);
    GpuSetup setup = selectGpuFromArgs(args, {});
    InstanceGuard instanceGuard{setup.instance};
    const OidnOptions options = readOidnOptions(args);

    VkContext context;
    createDevice(context, setup.instance, setup.gpu, {});
    if (!context.gpu.hasExternalMemoryWin32) throwError("VK_KHR_external_memory_win32 missing");

#if QUORIN_WITH_OIDN
    return runOidnTest(context, folder, options);
#else
    (void)folder;
    throwError("oidn: this build has no OpenImageDenoise bridge (configure with -DQUORIN_WITH_OIDN=ON)");
#endif
}

}  // namespace quorin
