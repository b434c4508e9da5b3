/*
 * Parses timed edit files, applies single edits to the host's scene, and runs an interactive
 * render session against that scene. applyEdit alters the scene and sends the notification that
 * belongs to the change, while the session's updates run on a separate render thread. start and
 * stop belong to the main thread. The two threads share atomic flags, and jobs that need the main
 * thread pass through runOnMainThread, which is hooked into the session context for as long as the
 * renderer object lives.
 */
#include "standin/maxhost/fake_interactive_render.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "common/error.h"
#include "common/utf8.h"
#include "sdk/maxsdk/mtl.h"
#include "sdk/maxsdk/notification_api.h"
#include "sdk/ui/main_loop.h"
#include "standin/maxhost/scene_script.h"

namespace quorin::maxhost {

namespace {

using namespace MaxSDK::NotificationAPI;

// Event bits the stand-in sends.
constexpr size_t kParamsChanged = EventType_Node_ParamBlock;
constexpr size_t kSceneNodeAdded = 0x1;
constexpr size_t kSceneNodeRemoved = 0x2;

FakeNode& nodeNamed(FakeHost& host, const std::string& name) {
    FakeNode* node = host.scene().nodeByName(toWide(name));
    if (!node) throwError("no node '" + name + "'");
    return *node;
}

Point3 parsePoint(const std::string& text) {
    float v[3] = {0, 0, 0};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t end = text.find(',', at);
        // The first two numbers must be followed by a comma and the third must not be, so both
        // "1,2" and "1,2,3,4" are refused.
        if ((i < 2) != (end != std::string::npos)) throwError("expected x,y,z, not '" + text + "'");
        char* stop = nullptr;
        const std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        v[i] = std::strtof(part.c_str(), &stop);
        // An empty part, as in "1,,3", needs its own test: strtof stops at the terminator there
        // and would otherwise pass it as 0.
        if (part.empty() || *stop) throwError("expected x,y,z, not '" + text + "'");
        at = end + 1;
    }
    return Point3(v[0], v[1], v[2]);
}

// The count includes the edit word itself, so "move NODE x,y,z" asks for 3; extra words are let
// through.
void expectCount(const std::vector<std::string>& words, size_t least, const char* form) {
    if (words.size() < least) throwError(std::string("expected ") + form);
}

}  // namespace

// Turns "at 250 move Box 1,2,3" into an edit with atMs 250 and the words move, Box and 1,2,3,
// ready for applyEdit. Blank lines and lines whose first word starts with # are skipped.
std::vector<TimedEdit> parseEditScript(std::string_view text, const std::string& name) {
    std::vector<TimedEdit> edits;
    forEachScriptLine(text, [&](size_t number, std::string_view line) {
        try {
            std::vector<std::string> words = splitScriptWords(line);
            if (words.empty() || words[0].starts_with("#")) return;
            if (words.size() < 3 || words[0] != "at") throwError("expected 'at MS EDIT ...'");
            char* stop = nullptr;
            const double ms = std::strtod(words[1].c_str(), &stop);
            // Written as !(ms >= 0) so that NaN, which strtod accepts, is refused along with
            // negative times; the upper limit is 24 hours.
            if (*stop || !(ms >= 0) || ms > 86400000.0) throwError("'" + words[1] + "' is not a time in milliseconds");
            edits.push_back({ms, std::vector<std::string>(words.begin() + 2, words.end()), number});
        } catch (const Error& e) {
            // Errors thrown just above are caught here too, so each message gains the file name
            // and line number in front.
            throwError(name + ":" + std::to_string(number) + ": " + e.what());
        }
    });
    // The sort must be stable: edits with the same time may build on each other and have to stay
    // in file order.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const TimedEdit& a, const TimedEdit& b) { return a.atMs < b.atMs; });
    return edits;
}

void applyEdit(const std::vector<std::string>& words, FakeHost& host, FakeSessionContext& context) {
    if (words.empty()) throwError("an empty edit");
    const std::string& edit = words[0];
    FakeNotificationClient& client = context.notifications;
    if (edit == "move") {
        expectCount(words, 3, "move NODE x,y,z");
        FakeNode& node = nodeNamed(host, words[1]);
        node.transform.SetTrans(parsePoint(words[2]));
        client.fireNode(node, EventType_Node_Transform);
    } else if (edit == "assign") {
        expectCount(words, 3, "assign NODE MATERIAL");
        FakeNode& node = nodeNamed(host, words[1]);
        Mtl* material = host.scene().find<Mtl>(words[2]);
        if (!material) throwError("no material '" + words[2] + "'");
        node.setMaterial(material);
        client.fireNode(node, EventType_Node_Material_Replaced);
    } else if (edit == "geometry") {
        expectCount(words, 3, "geometry NODE MESH");
        FakeNode& node = nodeNamed(host, words[1]);
        Object* mesh = host.scene().find<Object>(words[2]);
        if (!mesh) throwError("no mesh '" + words[2] + "'");
        node.setObject(mesh);
        client.fireNode(node, EventType_Mesh_Vertices | EventType_Mesh_Faces);
    } else if (edit == "delete") {
        expectCount(words, 2, "delete NODE");
        FakeNode& node = nodeNamed(host, words[1]);
        // The node is announced as deleted while it still exists, because the notification takes
        // the node itself; the scene-wide event follows once it has left the scene.
        client.fireNode(node, EventType_Node_Deleted);
        host.scene().deleteNode(node.GetHandle());
        client.fireScene(kSceneNodeRemoved);
    } else if (edit == "params") {
        expectCount(words, 3, "params OBJECT name=value ...");
        ReferenceTarget* object = host.scene().target(words[1]);
        if (!object) throwError("no object '" + words[1] + "'");
        setObjectParams(*object, words, 2, "'" + words[1] + "'", host);
        if (auto* material = dynamic_cast<Mtl*>(object)) {
            client.fireMaterial(*material, kParamsChanged);
        } else if (auto* map = dynamic_cast<Texmap*>(object)) {
            client.fireTexmap(*map, kParamsChanged);
        } else {
            // An object that is neither material nor map is reported through the nodes that carry
            // it, so one shared by three nodes gives three notifications. The loop walks a copy of
            // the node list and stays valid if the list changes meanwhile.
            for (FakeNode* node : std::vector<FakeNode*>(host.scene().nodes()))
                if (node->object() == object) client.fireNode(*node, kParamsChanged);
        }
    } else if (edit == "renderer") {
        expectCount(words, 2, "renderer name=value ...");
        Renderer* renderer = host.GetRenderer(RS_Production, false);
        if (!renderer) throwError("the scene has no production renderer");
        setObjectParams(*renderer, words, 1, "the renderer", host);
        // The parameter change is reported on what the renderer references, not on the renderer
        // itself; empty reference slots are skipped.
        for (int i = 0; i < renderer->NumRefs(); ++i)
            if (ReferenceTarget* block = renderer->GetReference(i)) client.fireReferenceTarget(*block, kParamsChanged);
    } else if (edit == "camera" || edit == "viewport" || edit == "output") {
        // The edit word is itself the scene statement, so the words go on whole, whereas "add"
        // drops its first word.
        runSceneStatement(words, host);
        context.cameraContainer().notifyCameraChanged();
    } else if (edit == "time") {
        expectCount(words, 2, "time TICKS");
        char* stop = nullptr;
        const long ticks = std::strtol(words[1].c_str(), &stop, 10);
        if (*stop || words[1].empty()) throwError("'" + words[1] + "' is not a time in ticks");
        // Goes through changeTime rather than setTime, so that the time-change callbacks hear of
        // it; the notification client is not told.
        host.changeTime(TimeValue(ticks));
    } else if (edit == "add") {
        expectCount(words, 2, "add STATEMENT ...");
        runSceneStatement(std::vector<std::string>(words.begin() + 1, words.end()), host);
        client.fireScene(kSceneNodeAdded);
    } else {
        throwError("unknown edit '" + edit + "'");
    }
}

FakeInteractiveRender::FakeInteractiveRender(FakeHost& host, FakeSessionContext& context,
                                             MaxSDK::RenderingAPI::IInteractiveRenderSession& session)
    : host_(host), context_(context), session_(session) {
    // The hook captures this object, so the destructor has to clear it, and only after stop has
    // joined the thread that may call it.
    context_.process.mainThreadRunner = [this](MaxSDK::RenderingAPI::IRenderingProcess::IMainThreadJob& job) {
        return runOnMainThread(job);
    };
}

FakeInteractiveRender::~FakeInteractiveRender() {
    stop();
    context_.process.mainThreadRunner = nullptr;
}

bool FakeInteractiveRender::start() {
    if (started_) return false;
    started_ = true;
    // The session is initiated before the thread exists, so no update can come ahead of it.
    session_.InitiateSession(host_.GetTime());
    thread_ = std::thread([this] { renderThread(); });
    return true;
}

void FakeInteractiveRender::stop() {
    if (!started_) return;
    started_ = false;
    // Set before pumping: it ends the update loop after the current step and makes runOnMainThread
    // refuse jobs, including one already waiting.
    ending_ = true;
    // Jobs the render thread waits for are refused by the pumping loop below.
    ui::pumpUntil([this] { return finished_.load(); }, std::chrono::hours(1));
    // Joining comes before TerminateSession so that the session is never terminated during an
    // update.
    if (thread_.joinable()) thread_.join();
    session_.TerminateSession();
}

void FakeInteractiveRender::renderThread() {
    // The time is read again for each step, so a time edit reaches the next update. The loop ends
    // when the host is ending, the session reports done, or an update fails, and the failed call
    // is counted too.
    while (!ending_) {
        bool done = false;
        ++updateCalls_;
        if (!session_.UpdateSession(host_.GetTime(), done)) {
            gaveUp_ = true;
            break;
        }
        if (done) break;
    }
    // Set last on every way out of the loop, since stop pumps the main loop until it sees this
    // flag.
    finished_ = true;
}

bool FakeInteractiveRender::runOnMainThread(MaxSDK::RenderingAPI::IRenderingProcess::IMainThreadJob& job) {
    if (ending_) return false;
    // On the main thread the job runs directly; queuing it and waiting here would block the very
    // thread that has to run it.
    if (ui::isMainThread()) {
        job.ExecuteMainThreadJob();
        return true;
    }
    // The job runs on the main thread unless the host is ending the session before it gets to it.
    struct Handover {
        std::mutex mutex;
        std::condition_variable changed;
        bool taken = false;  // the main thread decided: ran (or refused) it
        bool ran = false;
    };
    // Shared ownership, because the queued call may run after this function has given up and
    // returned.
    auto handover = std::make_shared<Handover>();
    ui::deferToMain([this, handover, &job] {
        // The lock is held while the job runs, so the waiting thread cannot return and let the job
        // go out of scope halfway through.
        std::lock_guard lock(handover->mutex);
        // Tested before anything else: once the waiter has given up, neither the job nor this
        // object may be touched.
        if (handover->taken) return;
        if (!ending_) {
            job.ExecuteMainThreadJob();
            handover->ran = true;
        }
        handover->taken = true;
        handover->changed.notify_all();
    });
    std::unique_lock lock(handover->mutex);
    while (!handover->taken) {
        if (ending_) {
            handover->taken = true;  // the main thread will not run it now
            return false;
        }
        // Setting ending_ does not signal this condition, so the wait wakes every 10 ms to look at
        // the flag again.
        handover->changed.wait_for(lock, std::chrono::milliseconds(10));
    }
    return handover->ran;
}

}  // namespace quorin::maxhost
