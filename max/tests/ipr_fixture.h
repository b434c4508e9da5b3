#pragma once

// Interactive sessions on the stand-in host: a session on a scripted scene, driven step by step
// on the test's thread (which stands for both the main and the interactive-render thread).

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "max/ipr/interactive_session.h"
#include "max/tests/fake_interactive_server.h"
#include "max/tests/translation_fixture.h"

namespace quorin::max::testing {

// A box on the stage with a Quorin Material and an area light.
inline constexpr char kIprStage[] =
    "units meters\n"
    "output width=16 height=12\n"
    "viewport position=0,-10,1 target=0,0,1\n"
    "material QuorinMaterial paint base_color=0.8,0.2,0.1\n"
    "mesh box box\n"
    "node b box material=paint\n"
    "light QuorinAreaLight panel width=1 length=1\n"
    "node key panel position=0,0,5\n";

class SessionTest : public TranslationTest {
protected:
    ~SessionTest() override { end(); }

    void start(const std::string& script) {
        scene(script);
        session = std::make_unique<ipr::QuorinInteractiveSession>(context, nullptr);
        logPath = session->logPath();
        ASSERT_TRUE(session->InitiateSession(0));
    }
    void end() {
        if (!session) return;
        session->TerminateSession();
        session.reset();
    }
    // Runs update steps at time t; false when one of them gave up.
    bool steps(int count, TimeValue t = 0) {
        for (int i = 0; i < count; ++i) {
            bool done = false;
            if (!session->updateOnce(t, done)) return false;
        }
        return true;
    }
    maxhost::FakeNode& node(const std::wstring& name) {
        maxhost::FakeNode* found = host.scene().nodeByName(name);
        if (!found) throw std::runtime_error("no node " + toUtf8(name));
        return *found;
    }
    // The session log's lines without their time stamps.
    std::vector<std::string> sessionLog() const {
        std::vector<std::string> lines;
        std::ifstream in(toUtf8(logPath));
        for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 13 ? line.substr(13) : line);
        return lines;
    }
    std::vector<std::string> sessionLogWith(const std::string& part) const {
        std::vector<std::string> lines;
        for (const std::string& line : sessionLog())
            if (line.find(part) != std::string::npos) lines.push_back(line);
        return lines;
    }

    std::unique_ptr<ipr::QuorinInteractiveSession> session;
    std::wstring logPath;  // of the last session made
};

}  // namespace quorin::max::testing
