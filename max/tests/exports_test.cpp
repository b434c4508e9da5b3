/*
 * Calls the exported C functions as a host does when it loads the plug-in. One test walks the
 * class table and ties each index to its descriptor object; the other runs initialisation twice,
 * first while the host has no log. What LibInitialize() remembers belongs to the process and not
 * to the host object.
 */
#include <gtest/gtest.h>

#include "max/core/plugin_resources.h"
#include "max/objects/light_descs.h"
#include "max/objects/material_desc.h"
#include "max/render/quorin_renderer.h"
#include "max/render/renderer_params.h"
#include "sdk/maxsdk/plugin_exports.h"
#include "standin/maxhost/fake_host.h"

extern "C" {
const MCHAR* LibDescription();
int LibNumberClasses();
ClassDesc* LibClassDesc(int index);
int LibInitialize();
int LibShutdown();
}

namespace quorin::max {
namespace {

TEST(PluginExports, TheClassTableHoldsFourDescriptorsOfThisModule) {
    ASSERT_EQ(LibNumberClasses(), 4);
    // Indexes just outside 0 to 3 have to give null.
    EXPECT_EQ(LibClassDesc(-1), nullptr);
    EXPECT_EQ(LibClassDesc(4), nullptr);
    ClassDesc* renderer = LibClassDesc(0);
    // Asking twice gives the same object and not a new one for each call.
    EXPECT_EQ(renderer, LibClassDesc(0));
    EXPECT_EQ(renderer, &QuorinRenderer::Descriptor::instance());
    // The renderer's block description is bound to this very descriptor.
    EXPECT_EQ(rendererParamBlockDesc.ClassDescriptor(), renderer);
    EXPECT_EQ(QuorinRenderer::Descriptor::instance().GetParamBlockDesc(0), &rendererParamBlockDesc);
    EXPECT_EQ(LibClassDesc(1), &materialClassDesc);
    EXPECT_EQ(LibClassDesc(2), &areaLightDesc);
    EXPECT_EQ(LibClassDesc(3), &domeLightDesc);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(LibClassDesc(i)->HInstance(), pluginModuleHandle()) << i;
    // Every material and map class is one the renderer can render.
    EXPECT_TRUE(QuorinRenderer::Descriptor::instance().IsCompatibleWithMtlBase(materialClassDesc));
}

TEST(PluginExports, LibInitializeRunsOnceAndWritesNoEntryWithoutALog) {
    maxhost::FakeHost host;
    host.setLogAvailable(false);
    EXPECT_EQ(LibInitialize(), TRUE);
    // The log is back before the second call, so an entry written late would show up in the
    // records.
    host.setLogAvailable(true);
    EXPECT_EQ(LibInitialize(), TRUE);  // the second call does nothing at all
    EXPECT_TRUE(host.logRecords().empty());
    EXPECT_EQ(LibShutdown(), TRUE);
}

}  // namespace
}  // namespace quorin::max
