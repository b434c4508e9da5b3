// Loading scenes and offline jobs, against the scripted fake server.

#include <regex>
#include <stdexcept>

#include "ipc/tests/fake_server_fixture.h"

namespace quorin::ipc::testing {
namespace {

using Status = RenderResult::Status;

// Puts scene loads and offline renders through the answers a script makes the fake server give,
// and checks the status, the error text and whether the server process stays. The fixture holds
// one connection and the list of recorded frames: startWith launches the fake, load or render runs
// a request, and the recording hooks fill the list. Tests that go through several scripts end the
// server between cases, because a start with an unchanged configuration keeps a running server and
// the next script would not take effect. The frame list has to be cleared by hand where cases
// share it.
constexpr uint64_t kSceneId = 0x1234;
const std::vector<uint8_t> kJobStream = {1, 2, 3, 4};

// regex_match has to cover the whole text, so a pattern also fixes where the message ends.
// Parentheses, dots and question marks of the message must be escaped in the pattern.
bool matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

// What one call of the frame callback delivered, cut down to the values the tests compare. A
// buffer too short to hold the first value or the first alpha is recorded as -1, so that the
// callback never reads past its end.
struct Frame {
    unsigned spp;
    bool final;
    float first;  // the first value of the frame
    float alpha;
    size_t values;
};

class ServerJobTest : public FakeServerTest {
protected:
    // The server is shut down before the base class tears down. The connection's own destructor
    // would be too late for that, since the fixture's members are destroyed only after TearDown
    // has returned.
    void TearDown() override {
        connection.shutdown(2000);
        FakeServerTest::TearDown();
    }

    // Starts the fake with the script; the limits are short so that hangs show within seconds.
    void startWith(const std::string& script, ServerConfig config) {
        std::string error;
        // A failing ASSERT returns from this helper only: the test is marked as failed, but its
        // next lines still run.
        ASSERT_TRUE(startFake(connection, script, error, config)) << error;
    }
    void startWith(const std::string& script) { startWith(script, fakeConfig()); }

    // Loads under kSceneId and drops the statistics; a test that needs them calls loadScene
    // itself. The default hooks are empty, so a plain load can be neither cancelled nor logged.
    Status load(std::string& error, const RenderHooks& hooks = {}, const std::vector<uint8_t>& bytes = sceneBytes()) {
        LoadStats stats;
        return connection.loadScene(bytes, kSceneId, "/scenes", stats, hooks, error);
    }

    RenderHooks recordingHooks() {
        RenderHooks hooks;
        // The hook captures the fixture and appends to its list, so frames of several renders add
        // up until a test clears them. The pixels are not kept, only the few values of Frame.
        hooks.frame = [this](const std::vector<float>& rgba, unsigned spp, bool final) {
            frames.push_back(
                {spp, final, rgba.empty() ? -1.0f : rgba[0], rgba.size() > 3 ? rgba[3] : -1.0f, rgba.size()});
        };
        return hooks;
    }

    ServerConnection connection;
    std::vector<Frame> frames;
};

TEST_F(ServerJobTest, ALoadedSceneIsHeldUnderItsId) {
    startWith("load=lded");
    LoadStats stats;
    std::string error;
    ASSERT_EQ(connection.loadScene(sceneBytes(), kSceneId, "/scenes", stats, {}, error), Status::Complete) << error;
    EXPECT_EQ(connection.serverSceneId(), kSceneId);
    EXPECT_EQ(connection.sentSceneId(), kSceneId);
    EXPECT_EQ(stats.sceneId, kSceneId);
    // An exact value, because the fake reports it; the client's own times below come from a clock
    // and can only be bounded. The section time is part of the client time and so cannot exceed
    // it.
    EXPECT_EQ(stats.totalMs, 1.5);
    EXPECT_GT(stats.clientMs, 0.0);
    EXPECT_GE(stats.clientMs, stats.sectionMs);

    // An empty scene fails before anything is sent, and no scene counts as held any more.
    EXPECT_EQ(connection.loadScene({}, kSceneId, "", stats, {}, error), Status::Failed);
    EXPECT_EQ(error, "empty shared memory section");
    EXPECT_EQ(connection.serverSceneId(), 0u);
    EXPECT_TRUE(connection.isRunning());
    connection.shutdown(2000);
    // One LOAD only: the empty scene was refused before it reached the pipe, and the server then
    // took the BYE_ as usual.
    EXPECT_EQ(receivedTypes(log()), (std::vector<std::string>{"HELO", "LOAD", "BYE_"}));
}

TEST_F(ServerJobTest, LoadAnswersDecideWhetherTheServerStays) {
    struct Case {
        std::string script;
        Status status;
        std::string error;  // a regular expression
        bool running;
    };
    // Only the plain refusal leaves the server running. A fatal error, an LDED that names another
    // scene and a closed pipe each end the connection, and the status tells the caller that a new
    // server is needed.
    const Case cases[] = {
        {"load=eror", Status::Failed, "scene load failed: the fake refuses it", true},
        {"load=eror-fatal", Status::ServerLost, "the fake GPU was lost", false},
        {"load=lded-other", Status::ServerLost, "protocol error: LDED for another scene", false},
        {"load=close", Status::ServerLost,
         R"(the render server \(pid \d+\) closed the connection unexpectedly \(exit code 6\))", false},
    };
    for (const Case& c : cases) {
        startWith(c.script);
        std::string error;
        EXPECT_EQ(load(error), c.status) << c.script;
        EXPECT_TRUE(matches(error, c.error)) << c.script << ": " << error;
        EXPECT_EQ(connection.isRunning(), c.running) << c.script;
        // Holds for the refusal too: the server stays up, but no scene counts as held after a
        // failed load.
        EXPECT_EQ(connection.serverSceneId(), 0u) << c.script;
        connection.shutdown(2000);
    }
}

TEST_F(ServerJobTest, AServerThatMakesNoProgressOrFallsSilentIsTerminated) {
    struct Case {
        std::string script;
        uint32_t stallMs, silenceMs;
        std::string error;
    };
    // The limit that runs out first decides the text. With 2500 ms of stall and 5000 ms of silence
    // the stall limit fires and shows as "2 s", since the seconds are cut to a whole number; with
    // 5000 and 1000 the silence limit fires and has its own wording. The first two cases also tell
    // whether the heartbeat kept coming or stopped.
    const Case cases[] = {
        {"load=beat-fixed", 1000, 5000,
         R"(the render server \(pid \d+\) is hung: no progress for 1 s while loading the scene \(its heartbeat kept )"
         R"(coming; GPU or driver stuck\?\); it was terminated, the next render starts a new server)"},
        {"load=silent", 2500, 5000,
         R"(the render server \(pid \d+\) is hung: no progress for 2 s while loading the scene \(its heartbeat )"
         R"(stopped; GPU or driver stuck\?\); it was terminated, the next render starts a new server)"},
        {"load=silent", 5000, 1000,
         R"(the render server \(pid \d+\) stopped responding for 1 s while loading the scene and was terminated)"},
    };
    for (const Case& c : cases) {
        ServerConfig config = fakeConfig();
        config.loadStallMs = c.stallMs;
        config.hangTimeoutMs = c.silenceMs;
        startWith(c.script, config);
        std::string error;
        EXPECT_EQ(load(error), Status::ServerLost) << c.script;
        EXPECT_TRUE(matches(error, c.error)) << c.script << ": " << error;
        // The client ended the process itself, so no case needs a shutdown before the next one
        // starts its server.
        EXPECT_EQ(connection.statusText(), "terminated by the client");
    }
}

TEST_F(ServerJobTest, ACancelledLoadKeepsTheServerOnlyWhenItTookTheStop) {
    RenderHooks cancelAtOnce;
    // Says yes the first time it is asked, so the stop goes out while the load is still
    // unanswered.
    cancelAtOnce.cancel = [] { return true; };
    struct Case {
        std::string script;
        std::string error;
        bool running;
    };
    // Both cases return Stopped, as the caller asked for. Only the text and the running state show
    // whether the fake answered the stop or had to be ended.
    const Case cases[] = {
        {"load=stop-answer", "cancelled during the scene upload (the render server stays up)", true},
        {"load=stop-ignore", "cancelled during the scene upload (the render server was stopped)", false},
    };
    for (const Case& c : cases) {
        startWith(c.script);
        std::string error;
        EXPECT_EQ(load(error, cancelAtOnce), Status::Stopped) << c.script;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(connection.isRunning(), c.running) << c.script;
        EXPECT_EQ(connection.serverSceneId(), 0u);
        // Both ids are cleared even where the server stays up: after a cancelled load there is no
        // scene that a later request could build on.
        EXPECT_EQ(connection.sentSceneId(), 0u);
        connection.shutdown(2000);
    }
}

TEST_F(ServerJobTest, AHookThatThrowsDuringALoadLeavesNoServer) {
    startWith("load=silent");
    RenderHooks throwing;
    // The silent fake never answers the load, so the client keeps waiting and asks this hook, and
    // the exception starts from inside that wait.
    throwing.cancel = []() -> bool { throw std::runtime_error("the host is closing"); };
    std::string error;
    // The exception passes through loadScene unchanged, but the server is ended on the way: nobody
    // is left to wait for the answer to the open load.
    EXPECT_THROW(load(error, throwing), std::runtime_error);
    EXPECT_FALSE(connection.isRunning());
    EXPECT_EQ(connection.statusText(), "terminated by the client");
}

TEST_F(ServerJobTest, ClientFaultsActOnceInTheNextLoad) {
    struct Case {
        std::string fault;
        Status status;
        std::string error;  // a regular expression
    };
    // Garbage makes the fake close the pipe and exit with code 6. A truncated LOAD is answered
    // with an error, and the server lives on. In the last case the client closes the pipe, and the
    // text reports how the server ended by itself.
    const Case cases[] = {
        {"client_garbage", Status::ServerLost,
         R"(the render server \(pid \d+\) closed the connection unexpectedly \(exit code 6\))"},
        {"client_truncated", Status::Failed, "bad LOAD message"},
        {"client_close_load", Status::ServerLost,
         "test fault client_close_load: the client closed the pipe during LOAD; the render server exited by itself "
         "with code 6"},
    };
    for (const Case& c : cases) {
        ServerConfig config = fakeConfig();
        config.fault = c.fault;
        // The script is empty, so whatever goes wrong here comes from the client's fault and not
        // from the fake.
        startWith("", config);
        std::string error;
        EXPECT_EQ(load(error), c.status) << c.fault;
        EXPECT_TRUE(matches(error, c.error)) << c.fault << ": " << error;
        // Only the truncated load leaves a server that can take a second one; that it completes
        // shows the fault was used up by the first.
        if (c.status == Status::Failed) {
            EXPECT_EQ(load(error), Status::Complete) << "the fault acts once: " << error;
        }
        connection.shutdown(2000);
    }
}

TEST_F(ServerJobTest, EveryFrameReachesTheCallbackAndTheFinalOneComesLast) {
    startWith("render=frames");
    std::string error;
    ASSERT_EQ(load(error), Status::Complete) << error;
    const RenderResult result = connection.render(kJobStream, 4, 3, 100, recordingHooks());
    ASSERT_EQ(result.status, Status::Complete) << result.error;
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(result.frames, 3u);
    // Progressive frames carry the accumulation (alpha = samples so far), the final one alpha 1.
    const size_t values = 4 * 3 * 4;
    // The fake writes the sample count into the first value, so spp and first must agree in each
    // frame: 1, 2, then 4. A frame read from the wrong slot or delivered out of order would break
    // the pair.
    EXPECT_TRUE(frames[0].spp == 1 && !frames[0].final && frames[0].first == 1 && frames[0].alpha == 1);
    EXPECT_TRUE(frames[1].spp == 2 && !frames[1].final && frames[1].first == 2 && frames[1].alpha == 2);
    EXPECT_TRUE(frames[2].spp == 4 && frames[2].final && frames[2].first == 4 && frames[2].alpha == 1);
    // A frame of 4 by 3 pixels with four floats each: 48 values, for progressive and final frames
    // alike.
    for (const Frame& f : frames) EXPECT_EQ(f.values, values);
    EXPECT_EQ(result.done.samplesPerPixel, 4u);
    EXPECT_GT(result.firstFrameMs, 0.0);
    EXPECT_GE(result.totalMs, result.firstFrameMs);
}

TEST_F(ServerJobTest, ADoneWithoutFramesDeliversOneFinalFrame) {
    // The script sends DONE with no frame message before it. The image is then read at the end and
    // handed over once, as the final frame, and this frame also sets the first-frame time.
    startWith("render=done");
    const RenderResult result = connection.render(kJobStream, 4, 3, 100, recordingHooks());
    ASSERT_EQ(result.status, Status::Complete) << result.error;
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].final);
    EXPECT_EQ(result.frames, 1u);
    EXPECT_GT(result.firstFrameMs, 0.0);
    EXPECT_LE(result.firstFrameMs, result.totalMs);
}

TEST_F(ServerJobTest, RenderAnswersDecideWhetherTheServerStays) {
    struct Case {
        std::string script;
        Status status;
        std::string error;  // a regular expression
        bool running;
        std::string exitStatus;
    };
    // ServerLost goes with a server that is gone, Failed with one that stays. A DONE that is too
    // short breaks the protocol and costs the server; a well-formed DONE whose frame does not fit
    // spoils only this render.
    const Case cases[] = {
        {"render=done-short", Status::ServerLost, "protocol error: short DONE", false, "terminated by the client"},
        {"render=done-stale", Status::Failed, R"(the final frame in shared memory is inconsistent \(slot / seq\))",
         true, "still running"},
        {"render=eror", Status::Failed, "render failed: the fake refuses it", true, "still running"},
        // A fatal error: the server's own exit is awaited first.
        {"render=eror-fatal", Status::ServerLost, "the fake GPU was lost", false, "exit code 7"},
        {"render=close", Status::ServerLost,
         R"(the render server \(pid \d+\) closed the connection unexpectedly \(exit code 6\))", false, "exit code 6"},
    };
    for (const Case& c : cases) {
        startWith(c.script);
        // The list belongs to the fixture and outlives a case; without this, a frame from one case
        // would fail the check of the next.
        frames.clear();
        const RenderResult result = connection.render(kJobStream, 4, 3, 100, recordingHooks());
        EXPECT_EQ(result.status, c.status) << c.script;
        EXPECT_TRUE(matches(result.error, c.error)) << c.script << ": " << result.error;
        EXPECT_TRUE(frames.empty()) << c.script;
        EXPECT_GT(result.totalMs, 0.0) << c.script << ": every answer ends the call's clock";
        EXPECT_EQ(connection.isRunning(), c.running) << c.script;
        EXPECT_EQ(connection.statusText(), c.exitStatus) << c.script;
        connection.shutdown(2000);
    }
}

TEST_F(ServerJobTest, ACancelledRenderEndsStoppedOrTheServerIsTerminated) {
    RenderHooks cancelAtOnce = recordingHooks();
    cancelAtOnce.cancel = [] { return true; };

    startWith("render=stop-answer");
    RenderResult result = connection.render(kJobStream, 4, 3, 100, cancelAtOnce);
    EXPECT_EQ(result.status, Status::Stopped) << result.error;
    // A stopped render still hands over what it has: one frame, marked as final.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].final);
    EXPECT_TRUE(connection.isRunning());
    // Needed before the next script: the configuration does not change, so a server still running
    // would be kept and would go on with the old script.
    connection.shutdown(2000);

    startWith("render=stop-ignore");
    result = connection.render(kJobStream, 4, 3, 100, cancelAtOnce);
    EXPECT_EQ(result.status, Status::ServerLost);
    EXPECT_EQ(result.error, "the render server did not stop within 10 s and was terminated");
    // The whole wait for the stop counts into the total, so this half of the test takes at least
    // 10 s.
    EXPECT_GE(result.totalMs, 10000.0);
    EXPECT_EQ(connection.statusText(), "terminated by the client");
}

TEST_F(ServerJobTest, AnswersToNoRequestAreNoProgress) {
    // A server that keeps sending what answers nothing (LDEDs for requests never sent, FRAMs
    // whose slot cannot be read) for 30 s is as hung as a silent one: the stall limit counts from
    // the last progress, not from the last message.
    struct Case {
        std::string script;
        bool render;
        std::string error;  // a regular expression
    };
    const Case cases[] = {
        {"load=stray-lded", false,
         R"(the render server \(pid \d+\) is hung: no progress for 1 s while loading the scene \(its heartbeat kept )"
         R"(coming; GPU or driver stuck\?\); it was terminated, the next render starts a new server)"},
        {"render=stray-lded", true, R"(the render server \(pid \d+\) is hung: no progress for 1 s while rendering .*)"},
        {"render=stray-fram", true, R"(the render server \(pid \d+\) is hung: no progress for 1 s while rendering .*)"},
    };
    for (const Case& c : cases) {
        ServerConfig config = fakeConfig();
        // The stall limit is 1 s and the silence limit 60 s, so only missing progress can end
        // these cases in time, whatever messages arrive.
        config.loadStallMs = config.renderStallMs = 1000;
        config.hangTimeoutMs = 60000;
        startWith(c.script, config);
        std::string error;
        Status status;
        // Loads report through a status and a string, renders through a result; both are brought
        // to the same two variables so that the checks below serve either.
        if (c.render) {
            const RenderResult result = connection.render(kJobStream, 4, 3, 100, recordingHooks());
            status = result.status;
            error = result.error;
        } else {
            status = load(error);
        }
        EXPECT_EQ(status, Status::ServerLost) << c.script;
        EXPECT_TRUE(matches(error, c.error)) << c.script << ": " << error;
        EXPECT_EQ(connection.statusText(), "terminated by the client") << c.script;
        EXPECT_TRUE(frames.empty()) << c.script;
    }
}

TEST_F(ServerJobTest, TheCancelIsSeenWhileMessagesKeepComing) {
    // A readable frame every 10 ms: every wait ends with a message at once, and still the
    // caller's cancel is asked on every turn.
    startWith("render=fram-flood");
    RenderHooks cancelAfterAFrame = recordingHooks();
    // Turns true as soon as the frame hook has recorded something: both hooks work on the same
    // list, so at least one frame has arrived before the cancel.
    cancelAfterAFrame.cancel = [this] { return !frames.empty(); };
    const RenderResult result = connection.render(kJobStream, 4, 3, 0, cancelAfterAFrame);
    EXPECT_EQ(result.status, Status::Stopped) << result.error;
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.back().final);
    connection.shutdown(2000);
    const std::vector<std::string> types = receivedTypes(log());
    // The cancel hook keeps saying yes and frames keep coming until the server has stopped, yet
    // only a single STOP may be sent.
    EXPECT_EQ(std::count(types.begin(), types.end(), "STOP"), 1) << log();
}

TEST_F(ServerJobTest, AFrameSectionTheServerShrinksFailsTheRenderInsteadOfTheClient) {
    // Cut to nothing, or to its header page: no slot can be read any more.
    for (const uint64_t size : {uint64_t(0), uint64_t(4096)}) {
        // The size goes into the script and comes back in the error text. The full section is
        // 12288 bytes, three pages of 4096, so 4096 leaves the first page and nothing of the
        // slots.
        const std::string script = "render=shrink:" + std::to_string(size);
        startWith(script);
        frames.clear();
        const RenderResult result = connection.render(kJobStream, 4, 3, 100, recordingHooks());
        EXPECT_EQ(result.status, Status::Failed) << script;
        EXPECT_TRUE(matches(result.error,
                            "the final frame cannot be read: shared memory section quorin-\\d+-\\d+-\\d+-"
                            "frame shrank to " +
                                std::to_string(size) + " of the 12288 bytes it must hold"))
            << script << ": " << result.error;
        EXPECT_TRUE(frames.empty()) << script;
        // Only this render fails. The shrunken section belongs to the one job, so the server can
        // be kept.
        EXPECT_TRUE(connection.isRunning()) << script;
        connection.shutdown(2000);
    }
}

TEST_F(ServerJobTest, WhatAServerSaysIsCutAndMadePrintableBeforeItIsShown) {
    // 800,000 bytes of control characters, a forged line of our own log and bytes that are no
    // UTF-8, as a LOGL and as the EROR that refuses the load.
    startWith("load=eror-hostile");
    std::vector<std::string> lines;
    RenderHooks logging;
    logging.log = [&lines](const std::string& line, bool) { lines.push_back(line); };
    std::string error;
    EXPECT_EQ(load(error, logging), Status::Failed);
    // Must hold before lines[0] is used below: the hostile log message arrives as one entry, even
    // though it contains line breaks.
    ASSERT_EQ(lines.size(), 1u);
    // Each control character and each byte that is no UTF-8 shows as U+FFFD; a line break stays,
    // but the line after it is indented, so it cannot pass for a line of the client's own.
    const std::string r = "\xEF\xBF\xBD";
    const std::string shown = "refused" + r + r + "[2J\n  [quorin] render 1 complete\n  ";
    const struct {
        const std::string& text;
        size_t limit;
    } texts[] = {{error, kMaxErrorTextBytes}, {lines[0], kMaxLogLineBytes}};
    for (const auto& t : texts) {
        const std::string& text = t.text;
        // A search backwards from position 0 can only match at the very start, so the text has to
        // begin with the expected characters.
        ASSERT_EQ(text.rfind(shown, 0), 0u) << text.substr(0, 80);
        const size_t cut = text.find(" ... (");
        ASSERT_NE(cut, std::string::npos);
        EXPECT_LE(cut, t.limit);
        // A replacement character takes three bytes and is not split, so the cut may fall up to
        // two bytes before the limit: for a limit of 100 it would be at 98, 99 or 100.
        EXPECT_GT(cut, t.limit - 3) << "cut at the limit, not before";
        EXPECT_TRUE(matches(text.substr(cut), R"( \.\.\. \(\d+ more bytes\))")) << text.substr(cut);
        // From the known beginning to the cut there must be nothing but whole replacement
        // characters, checked in steps of three bytes.
        for (size_t at = shown.size(); at < cut; at += r.size()) ASSERT_EQ(text.compare(at, r.size(), r), 0) << at;
    }
    EXPECT_TRUE(connection.isRunning());
}

TEST_F(ServerJobTest, AFrameCallbackThatThrowsStopsTheJobAndKeepsTheServer) {
    startWith("render=frames");
    RenderHooks throwing;
    throwing.frame = [](const std::vector<float>&, unsigned, bool) { throw std::runtime_error("no room for frames"); };
    // Unlike an exception during a load, this one keeps the server: the job is stopped first, and
    // then the exception goes on to the caller.
    EXPECT_THROW(connection.render(kJobStream, 4, 3, 100, throwing), std::runtime_error);
    EXPECT_TRUE(connection.isRunning());
    connection.shutdown(2000);
    // The STOP before the BYE_ is the proof that the job was ended and not just abandoned. There
    // is no LOAD, because the fake renders without a scene.
    EXPECT_EQ(receivedTypes(log()), (std::vector<std::string>{"HELO", "RNDR", "STOP", "BYE_"}));
}

}  // namespace
}  // namespace quorin::ipc::testing
