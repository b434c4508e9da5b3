#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "standin/maxhost/fake_host.h"
#include "standin/maxhost/fake_render_ui.h"
#include "standin/maxhost/plugin_module.h"

namespace quorin::maxhost {

// The commands of quorin_maxhost, each printing to standard output. An Error ends a command.
void printClasses(const PluginModule& plugin);
// `which`: renderer, material, area, dome or creation.
void printParams(FakeHost& host, const std::string& which);
// The renderer's answers to the host's requirement codes 0 to 8.
void printRequirements(FakeHost& host);
// Translates the host's scene at t through the production renderer's scene export (a fresh
// translation, as for a final frame), writes it to `out` unless that is empty, and prints the
// render log and the scene statistics. False when the translation failed (after its error).
bool translateHostScene(FakeHost& host, TimeValue t, const std::string& out);

// Final frames of the host's scene through the production renderer (its parameters first set
// from the name=value words), on a render thread; prints the render log and each frame's
// outcome, and saves the frame buffer's last image as a PFM file unless `savePath` is empty.
// False when a frame was not rendered.
bool renderHostFrames(FakeHost& host, const std::vector<int>& frames, const std::vector<std::string>& params,
                      const std::string& savePath);
// What `quorin_maxhost ipr` is given.
struct IprOptions {
    std::string editsPath;            // timed edits; empty: none
    std::string until = "converged";  // or "uptodate"
    double timeoutS = 60;
    std::string savePath;  // the last frame shown, as PFM; empty: not saved
};
// Runs an ActiveShade session of the production renderer on the host's scene with the stand-in
// interactive renderer, applies the edits at their times, and ends the session once every edit
// is applied and the session is up to date (and, for "converged", its frame complete), or at
// the time-out. Prints the edits, the render log and the outcome; true when the goal was reached.
bool runInteractiveRender(FakeHost& host, const IprOptions& options);
// An ActiveShade session in a viewport until its goal, then a final render as 3ds Max runs one
// (requirement query, the viewport ActiveShade ended, PRE_RENDER, the offline session,
// POST_RENDER), then the ActiveShade session the plug-in asks the host to switch on again, until
// its goal. True when all three succeeded.
bool runFinalDuringInteractive(FakeHost& host, const IprOptions& options);

// The production renderer; when the scene set none, a new one of the plug-in's renderer class.
Renderer& productionRenderer(FakeHost& host, const char* command);
// Answers the renderer's request for the host's interactive render (the frame buffer's IPR) with
// sessions on the host's scene; endInteractiveRender ends a running one and withdraws the answer.
void provideInteractiveRender(FakeHost& host);
void endInteractiveRender();
// The messages of a render, one a line: "render log: <level>[ (once)]: <text>".
void printRenderLog(const RecordingLogger& logger);

// Renders the material editor's swatch of the scene's material `material` with the production
// renderer, as the host renders a sample slot, and saves it as a PFM file.
void renderSwatch(FakeHost& host, const std::string& material, uint32_t width, uint32_t height,
                  const std::string& savePath);
// Creates an area light by dragging in a top viewport from `from` to `to` (construction-plane
// coordinates) with the creation method "corner" or "center", and prints what came of it.
void createAreaLight(FakeHost& host, const std::string& method, const Point3& from, const Point3& to);
// Places the scene's light object `light` at the origin and prints its gizmo, boxes and the
// light state the viewports shade with.
void printLightGizmo(FakeHost& host, const std::string& light);

}  // namespace quorin::maxhost
