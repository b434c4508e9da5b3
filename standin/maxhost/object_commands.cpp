// quorin_maxhost's commands for the plug-in's material and lights: the material editor's
// swatch, interactive creation of an area light, and the lights' viewport gizmos.
#include <cstdio>

#include "common/error.h"
#include "common/format.h"
#include "common/utf8.h"
#include "render/image/image_writers.h"
#include "standin/maxhost/fake_panels.h"
#include "standin/maxhost/fake_render_ui.h"
#include "standin/maxhost/fake_scene.h"
#include "standin/maxhost/fake_viewport.h"
#include "standin/maxhost/maxhost_commands.h"

namespace quorin::maxhost {

namespace {

// Runs three commands that exercise the plug-in's material and lights as a user of the host would,
// and prints what came of it. The swatch goes through an offline render session into a recording
// frame buffer and from there to a PFM file. The two light commands put a light on a temporary
// node, let it draw into a recording viewport, and share the helpers that print the lines and
// boxes. Anything missing or failed on the way is thrown as an Error, which ends the command.
std::string point(const Point3& p) { return format("(%g, %g, %g)", p.x, p.y, p.z); }

// A node of no scene that the command holds for its length.
struct NodeHolder {
    // The destructor also runs when throwError leaves the command, so the node is released on each
    // path. Do not copy a holder: both copies would delete the same node.
    FakeNode* node = new FakeNode(0, L"node");
    ~NodeHolder() { node->DeleteThis(); }
};

// Prints what the window has recorded, so the light's Display must have run first.
void printLines(const RecordingGraphicsWindow& window) {
    for (const RecordingGraphicsWindow::Line& line : window.lines) {
        std::printf("  %s colour %s:", line.closed ? "closed" : "open", point(line.colour).c_str());
        for (const Point3& p : line.points) std::printf(" %s", point(p).c_str());
        std::printf("\n");
    }
}

// The local box is in the object's own space and the world box in the scene's, so the two differ
// once the node's transform moves the light.
void printBoxes(Object& object, FakeNode& node, FakeViewport& viewport) {
    Box3 local, world;
    object.GetLocalBoundBox(0, &node, &viewport, local);
    object.GetWorldBoundBox(0, &node, &viewport, world);
    std::printf("local box %s to %s\n", point(local.pmin).c_str(), point(local.pmax).c_str());
    std::printf("world box %s to %s\n", point(world.pmin).c_str(), point(world.pmax).c_str());
}

// Any value other than stop and abort is shown as CREATE_CONTINUE.
const char* creationResult(int result) {
    return result == CREATE_STOP ? "CREATE_STOP" : result == CREATE_ABORT ? "CREATE_ABORT" : "CREATE_CONTINUE";
}

}  // namespace

void renderSwatch(FakeHost& host, const std::string& material, uint32_t width, uint32_t height,
                  const std::string& savePath) {
    auto* mtl = host.scene().find<Mtl>(material);
    if (!mtl) throwError("swatch: the scene has no material '" + material + "'");
    // Offline sessions are made through the UnifiedRenderer interface, so a production renderer of
    // another kind is refused here.
    auto* renderer = dynamic_cast<MaxSDK::RenderingAPI::UnifiedRenderer*>(&productionRenderer(host, "swatch"));
    if (!renderer) throwError("swatch: the production renderer makes no render sessions");

    // The material editor's sample scene: one object with the material.
    FakeScene sample;
    // The sample scene is separate from the host's, so the other nodes of the host's scene do not
    // enter the swatch; only the material is shared. It is declared before the context and the
    // session, and so outlives both.
    sample.addNode(L"sample", new TriObject()).setMaterial(mtl);
    sample.output.width = int(width);
    sample.output.height = int(height);
    FakeSessionContext context(sample);
    // Set before the session is created, so that the renderer can tell from the start that it
    // draws a material sample.
    context.targetType = FakeSessionContext::RenderTargetType_MaterialEditor;
    const std::unique_ptr<MaxSDK::RenderingAPI::IOfflineRenderSession> session =
        renderer->CreateOfflineSession(context);
    if (!session) throwError("swatch: the renderer made no offline session");
    // The frame is rendered only if the translation succeeded. Neither failure throws yet, so the
    // render log, which may hold the reason, is printed first.
    const bool translated = session->TranslateScene(host.GetTime());
    const bool rendered = translated && session->RenderOfflineFrame(host.GetTime());
    printRenderLog(context.logger);
    // A reported success is not enough: the frame buffer must have received at least one frame.
    if (!rendered || context.frameBuffer.frames == 0) throwError("swatch: the renderer drew no swatch");
    if (!context.frameBuffer.complete) throwError("swatch: the frame buffer could not read every line");

    ImageF image;
    // The size comes from the frame buffer, not from the request, so it agrees with the pixels
    // copied below. Each pixel adds four floats: 64x64 gives 16384.
    image.width = uint32_t(context.frameBuffer.width);
    image.height = uint32_t(context.frameBuffer.height);
    for (const BMM_Color_fl& p : context.frameBuffer.pixels)
        image.pixels.insert(image.pixels.end(), {p.r, p.g, p.b, p.a});
    if (!writePfm(savePath, image)) throwError("swatch: cannot write " + savePath);
    std::printf("swatch %ux%u of '%s' saved to %s\n", image.width, image.height, material.c_str(), savePath.c_str());
}

void createAreaLight(FakeHost& host, const std::string& method, const Point3& from, const Point3& to) {
    auto* desc = dynamic_cast<ClassDesc2*>(host.findClass(L"QuorinAreaLight", LIGHT_CLASS_ID));
    if (!desc) throwError("create-area: the plug-in has no class QuorinAreaLight");
    ParamBlockDesc2* creation = desc->GetParamBlockDescByName(L"creation");
    // A missing block and a missing parameter both end as -1 and share one error. The method is
    // chosen before the light is made and its mouse procedure fetched.
    const int methodIndex = creation ? creation->NameToIndex(L"creation_method") : -1;
    if (methodIndex < 0) throwError("create-area: the area light has no class parameter creation_method");
    // The user picks the method in the creation rollout.
    creation->SetValue(creation->IndextoID(methodIndex), 0, method == "center" ? 1 : 0);

    auto* light = dynamic_cast<LightObject*>(desc->Create(FALSE));
    if (!light) throwError("create-area: the class made no light");
    NodeHolder holder;
    FakeNode& node = *holder.node;
    node.setObject(light);
    RecordingObjParam panel;
    // Nothing in this function clears the flag again, so the value printed near the end shows
    // whether the calls in between did.
    light->SetAFlag(A_OBJ_CREATING);
    light->BeginEditParams(&panel, BEGIN_EDIT_CREATE, nullptr);
    std::printf("rollouts while creating:");
    for (const RollupPage& page : panel.pages) std::printf(" %d \"%s\"", page.dialogId, toUtf8(page.title).c_str());
    std::printf("\n");

    FakeViewport viewport;
    CreateMouseCallBack* procedure = light->GetCreateMouseCallBack();
    // One drag as the host reports it: a move before the press, the press as point 0, the drag and
    // the release as point 1.
    const struct {
        int message, point;
        Point3 at;
    } mouse[] = {{MOUSE_FREEMOVE, 0, from}, {MOUSE_POINT, 0, from}, {MOUSE_MOVE, 1, to}, {MOUSE_POINT, 1, to}};
    // Messages go out only while the procedure asks for more. sent includes the message that ended
    // the creation, so a full drag counts 4 and an early stop fewer.
    int result = CREATE_CONTINUE;
    int sent = 0;
    for (const auto& m : mouse) {
        if (result != CREATE_CONTINUE) break;
        // The procedure gets pixels, not plane coordinates, and can place the light by writing to
        // the node's transform, which is printed below.
        result = procedure->proc(&viewport, m.message, m.point, 0, viewport.toPixel(m.at), node.transform);
        ++sent;
    }
    light->EndEditParams(&panel, BEGIN_EDIT_CREATE, nullptr);
    std::printf("creation method %s: press %s, release %s: %s after %d messages\n", method.c_str(), point(from).c_str(),
                point(to).c_str(), creationResult(result), sent);
    IParamBlock2* block = light->GetParamBlock(0);
    if (!block) throwError("create-area: the light has no parameter block");
    const ParamBlockDesc2& params = *block->GetDesc();
    // NameToIndex gives a position in the block while GetFloat wants a parameter ID, so IndextoID
    // converts between them.
    std::printf("width %g length %g\n", block->GetFloat(params.IndextoID(params.NameToIndex(L"width"))),
                block->GetFloat(params.IndextoID(params.NameToIndex(L"length"))));
    std::printf("node at %s\n", point(node.transform.GetTrans()).c_str());
    std::printf("creating flag after the rollouts closed: %d\n", light->TestAFlag(A_OBJ_CREATING) ? 1 : 0);
    // Drawn after the rollouts have closed, so the gizmo shown is that of the finished light.
    light->Display(0, &node, &viewport, 0);
    std::printf("gizmo:\n");
    printLines(viewport.window());
    printBoxes(*light, node, viewport);
}

void printLightGizmo(FakeHost& host, const std::string& name) {
    auto* light = host.scene().find<LightObject>(name);
    if (!light) throwError("gizmo: the scene has no light '" + name + "'");
    NodeHolder holder;
    // The light goes on a new node, so where it stands in the scene has no effect on the gizmo and
    // boxes printed.
    holder.node->setObject(light);
    FakeViewport viewport;
    light->Display(host.GetTime(), holder.node, &viewport, 0);
    std::printf("gizmo:\n");
    printLines(viewport.window());
    printBoxes(*light, *holder.node, viewport);
    LightState state;
    // EvalLightState narrows the interval it is given, so it has to start as FOREVER. The result
    // is not printed.
    Interval valid = FOREVER;
    light->EvalLightState(host.GetTime(), valid, &state);
    std::printf("light state: type %d colour (%g, %g, %g) intensity %g on %d diffuse %d specular %d ambient-only %d\n",
                int(state.type), state.color.r, state.color.g, state.color.b, state.intens, state.on,
                state.affectDiffuse, state.affectSpecular, state.ambientOnly);
}

}  // namespace quorin::maxhost
