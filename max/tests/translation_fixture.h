#pragma once

// Translations of scenes that a scene script describes on the stand-in host.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/scene/scene.h"
#include "common/utf8.h"
#include "max/core/renderer_settings.h"
#include "max/objects/light_descs.h"
#include "max/objects/material_desc.h"
#include "max/translate/translate_scene.h"
#include "standin/maxhost/fake_host.h"
#include "standin/maxhost/fake_render_ui.h"
#include "standin/maxhost/scene_script.h"

namespace quorin::max::testing {

// A metre scene seen from 10 m in front, 64 x 48 pixels; add geometry to it.
inline constexpr char kStage[] =
    "units meters\n"
    "output width=64 height=48\n"
    "viewport position=0,-10,1 target=0,0,1\n";

class TranslationTest : public ::testing::Test {
protected:
    // The host knows the plug-in's material and lights, for scripts to make.
    TranslationTest() {
        host.registerClass(&materialClassDesc);
        host.registerClass(&areaLightDesc);
        host.registerClass(&domeLightDesc);
    }

    void scene(const std::string& script) { maxhost::runSceneScript(script, "test scene", host); }

    // A translation of the host's scene into `result`, with a fresh log.
    bool translate(TimeValue t = 0, TranslationState* state = nullptr) {
        context.logger.messages.clear();
        error.clear();
        return translateScene(context, t, settings, result, error, state);
    }

    // The render log as "info: text", "warning once: text", ...
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        for (const auto& message : context.logger.messages) {
            const char* level = message.type == 1 ? "info" : message.type == 2 ? "warning" : "error";
            lines.push_back(std::string(level) + (message.once ? " once: " : ": ") + toUtf8(message.text));
        }
        return lines;
    }
    // The log lines that contain `part`.
    std::vector<std::string> logWith(const std::string& part) const {
        std::vector<std::string> lines;
        for (const std::string& line : log())
            if (line.find(part) != std::string::npos) lines.push_back(line);
        return lines;
    }

    maxhost::FakeHost host;
    maxhost::FakeSessionContext context{host.scene()};
    RendererSettings settings;
    Scene result;
    std::wstring error;
};

}  // namespace quorin::max::testing
