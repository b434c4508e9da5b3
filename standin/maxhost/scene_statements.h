#pragma once

// The scene-script statements that build the host's scene: system unit, frame rate, render
// output, camera or viewport, meshes, nodes, the host's own materials, maps and lights, and
// its environment map (see docs/STANDINS.md).

#include <string>
#include <vector>

#include "standin/maxhost/fake_host.h"

namespace quorin::maxhost {

using ScriptWords = std::vector<std::string>;

void unitsStatement(const ScriptWords& words, FakeHost& host);
void frameRateStatement(const ScriptWords& words, FakeHost& host);
void outputStatement(const ScriptWords& words, FakeHost& host);
void cameraStatement(const ScriptWords& words, FakeHost& host);
void viewportStatement(const ScriptWords& words, FakeHost& host);
void meshStatement(const ScriptWords& words, FakeHost& host);
void nodeStatement(const ScriptWords& words, FakeHost& host);
void foreignMaterialStatement(const ScriptWords& words, FakeHost& host);
void multiMaterialStatement(const ScriptWords& words, FakeHost& host);
void foreignMapStatement(const ScriptWords& words, FakeHost& host);
void bitmapStatement(const ScriptWords& words, FakeHost& host);
void normalBumpStatement(const ScriptWords& words, FakeHost& host);
void foreignLightStatement(const ScriptWords& words, FakeHost& host);
void environmentMapStatement(const ScriptWords& words, FakeHost& host);

}  // namespace quorin::maxhost
