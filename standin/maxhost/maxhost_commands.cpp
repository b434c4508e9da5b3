/*
 * Prints what a loaded plug-in publishes and runs its production renderer for text commands: class
 * list, parameter blocks, requirement answers and scene translation. Commands that need a renderer
 * get it from productionRenderer, which hands a newly made one to the host and asks the host first
 * on the next call. The parameter listing reads class descriptors and makes no renderer. Results
 * go to standard output. An unknown word or an absent class or renderer ends in throwError, while
 * a failed translation returns false with its message on standard error.
 */
#include "standin/maxhost/maxhost_commands.h"

#include <cstdio>

#include "common/error.h"
#include "common/format.h"
#include "common/utf8.h"
#include "max/render/scene_export.h"
#include "sdk/maxsdk/renderer.h"
#include "standin/maxhost/fake_render_ui.h"
#include "standin/maxhost/param_text.h"

namespace quorin::maxhost {

namespace {

// A null string prints as "(none)", which keeps it apart from an empty one in the quoted fields of
// printClasses.
std::string text(const MCHAR* wide) { return wide ? toUtf8(wide) : std::string("(none)"); }

// The classes `params` can show, by their internal names, and which of their blocks.
struct ParamsTarget {
    const char* word;
    const wchar_t* internalName;
    // ObjectBlocks drops the blocks flagged P_CLASS_PARAMS and ClassParamBlocks keeps only those;
    // printParams applies the choice.
    enum { AllBlocks, ObjectBlocks, ClassParamBlocks } blocks;
};
// "area" and "creation" name the same class and split its blocks between them, so each block shows
// under exactly one of the two words.
constexpr ParamsTarget kParamsTargets[] = {
    {"renderer", L"Quorin", ParamsTarget::AllBlocks},
    {"material", L"QuorinMaterial", ParamsTarget::AllBlocks},
    {"area", L"QuorinAreaLight", ParamsTarget::ObjectBlocks},
    {"dome", L"QuorinDomeLight", ParamsTarget::AllBlocks},
    {"creation", L"QuorinAreaLight", ParamsTarget::ClassParamBlocks},
};

// Returns null both when no class has the name and when the first match is not a ClassDesc2, so
// callers cannot tell the two apart.
ClassDesc2* classByInternalName(FakeHost& host, const wchar_t* internalName) {
    for (ClassDesc* desc : host.classes()) {
        const MCHAR* name = desc->InternalName();
        // The wstring makes this a comparison of characters; two bare pointers would compare
        // addresses.
        if (name && std::wstring(name) == internalName) return dynamic_cast<ClassDesc2*>(desc);
    }
    return nullptr;
}

const char* levelName(MaxSDK::RenderingAPI::IRenderingLogger::MessageType type) {
    switch (type) {
    case MaxSDK::RenderingAPI::IRenderingLogger::MessageType_Info: return "info";
    case MaxSDK::RenderingAPI::IRenderingLogger::MessageType_Warning: return "warning";
    case MaxSDK::RenderingAPI::IRenderingLogger::MessageType_Error: return "error";
    }
    return "?";
}

}  // namespace

// Never returns without a renderer: each way of failing throws, with `command` as the prefix of
// the message.
Renderer& productionRenderer(FakeHost& host, const char* command) {
    if (Renderer* renderer = host.GetRenderer(RS_Production, false)) return *renderer;
    ClassDesc* desc = nullptr;
    // The `!desc` test keeps the first renderer class when the plug-in has several.
    for (ClassDesc* c : host.classes())
        if (c->SuperClassID() == RENDERER_CLASS_ID && !desc) desc = c;
    if (!desc) throwError(std::string(command) + ": the plug-in has no renderer class");
    auto* renderer = dynamic_cast<Renderer*>(desc->Create(FALSE));
    if (!renderer) throwError(std::string(command) + ": the renderer class made no renderer");
    // The GetRenderer call above looks here next time, so later commands need not create another
    // renderer.
    host.setProductionRenderer(renderer);
    return *renderer;
}

void printRenderLog(const RecordingLogger& logger) {
    for (const RecordingLogger::Message& message : logger.messages)
        std::printf("render log: %s%s: %s\n", levelName(message.type), message.once ? " (once)" : "",
                    toUtf8(message.text).c_str());
}

void printClasses(const PluginModule& plugin) {
    std::printf("LibDescription: %s\n", text(plugin.LibDescription()).c_str());
    std::printf("LibVersion: 0x%08x\n", unsigned(plugin.LibVersion()));
    std::printf("CanAutoDefer: %u\n", unsigned(plugin.CanAutoDefer()));
    const int count = plugin.LibNumberClasses();
    std::printf("LibNumberClasses: %d\n", count);
    for (int i = 0; i < count; ++i) {
        ClassDesc* desc = plugin.LibClassDesc(i);
        // An empty slot is reported and skipped, so the classes after it keep their own index.
        if (!desc) {
            std::printf("class %d: none\n", i);
            continue;
        }
        const Class_ID id = desc->ClassID();
        std::printf(
            "class %d: \"%s\" non-localised \"%s\" internal \"%s\" category \"%s\" superclass 0x%x "
            "Class_ID (0x%08x, 0x%08x) public %d rollup 0x%x module %s\n",
            i, text(desc->ClassName()).c_str(), text(desc->NonLocalizedClassName()).c_str(),
            text(desc->InternalName()).c_str(), text(desc->Category()).c_str(), unsigned(desc->SuperClassID()),
            unsigned(id.PartA()), unsigned(id.PartB()), desc->IsPublic(), unsigned(desc->InitialRollupPageState()),
            desc->HInstance() == plugin.handle() ? "this" : "other");
    }
}

void printParams(FakeHost& host, const std::string& which) {
    const ParamsTarget* target = nullptr;
    for (const ParamsTarget& t : kParamsTargets)
        if (which == t.word) target = &t;
    if (!target) throwError("params: unknown class '" + which + "' (renderer, material, area, dome or creation)");
    ClassDesc2* desc = classByInternalName(host, target->internalName);
    if (!desc) throwError("params: the plug-in has no class " + toUtf8(target->internalName));

    const Class_ID id = desc->ClassID();
    std::printf("class \"%s\" Class_ID (0x%08x, 0x%08x)\n", text(desc->ClassName()).c_str(), unsigned(id.PartA()),
                unsigned(id.PartB()));
    int shown = 0;
    for (int b = 0; b < desc->NumParamBlockDescs(); ++b) {
        const ParamBlockDesc2& block = *desc->GetParamBlockDesc(b);
        const bool classParams = block.Flags() & P_CLASS_PARAMS;
        // For "area" a block with P_CLASS_PARAMS set is skipped; for "creation" that same block is
        // printed and the others are skipped.
        if ((target->blocks == ParamsTarget::ObjectBlocks && classParams) ||
            (target->blocks == ParamsTarget::ClassParamBlocks && !classParams))
            continue;
        ++shown;
        std::fputs(describeBlock(block).c_str(), stdout);
        for (int p = 0; p < block.Count(); ++p)
            std::printf("  %s\n", describeParam(block.GetParamDefByIndex(p), block).c_str());
    }
    // Counts only blocks that passed the filter, so this line also appears for a class whose
    // blocks were all filtered out.
    if (shown == 0) std::printf("no parameter blocks\n");
}

void printRequirements(FakeHost& host) {
    Renderer& renderer = productionRenderer(host, "requirements");
    for (int code = 0; code <= 8; ++code)
        std::printf("HasRequirement(%d) = %s\n", code,
                    renderer.HasRequirement(static_cast<Renderer::Requirement>(code)) ? "true" : "false");
}

bool translateHostScene(FakeHost& host, TimeValue t, const std::string& out) {
    BaseInterface* published = productionRenderer(host, "translate").GetInterface(max::kSceneExportInterfaceId);
    // The ID is checked again because the static_cast below has no run-time check of its own.
    if (!published || !(published->GetID() == max::kSceneExportInterfaceId))
        throwError("translate: the production renderer cannot export its scene");
    auto& exporter = static_cast<max::ISceneExport&>(*published);

    FakeSessionContext context(host.scene());
    MSTR error;
    const bool translated = exporter.ExportScene(context, t, toWide(out).c_str(), error);
    // Printed before the result is looked at, so a failed translation still shows what the
    // renderer logged.
    printRenderLog(context.logger);
    if (const auto& stats = context.process.sceneStats)
        std::printf(
            "scene statistics: lights %d, ray-traced shadow lights %d, shadow-mapped lights %d, objects %d, "
            "faces %d\n",
            stats->lights, stats->rayTracedShadowLights, stats->shadowMappedLights, stats->objects, stats->faces);
    if (!translated) {
        // Standard output is buffered apart from standard error; flushing first keeps the log
        // lines ahead of the failure message when both reach the same terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "quorin_maxhost: scene translation failed: %s\n", toUtf8(error).c_str());
        return false;
    }
    if (!out.empty()) std::printf("wrote %s\n", out.c_str());
    return true;
}

}  // namespace quorin::maxhost
