/*
 * Plays the render server in memory, with nothing happening between calls. acquire() starts it;
 * loads, jobs and updates then take their ids from one counter and are recorded in `sent`;
 * pumpInteractive() turns what is pending into answers. Updates and frames need a job begun with
 * startInteractive(). Losing or replacing the server drops its job, scene and pending loads, while
 * the record and the counters carry on, so a test can look across restarts.
 */
#pragma once

// A render server for interactive-session tests: it keeps what the session sent, answers each
// pump with an LDED (or, while refusing, an EROR) for every load in flight and a converged frame
// of the job reflecting the newest request, and fails where a test tells it to. What it records
// is guarded for tests that read it while the session runs on its own thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/hash.h"
#include "max/ipr/interactive_server.h"

namespace quorin::max::testing {

// Creating one installs it as the server that sessions use and destroying it puts the former one
// back, so nested fakes have to go in reverse order and a session must not outlive its fake.
class FakeInteractiveServer final : public ipr::InteractiveServer {
public:
    // For a load, `sceneId` is the scene being sent and the size is 0 x 0. For a job or an update
    // it is the scene the server held at that moment.
    struct Sent {
        std::string what;  // "LOAD whole", "LOAD delta", "RNDR", "UPDT"
        uint64_t requestId;
        std::vector<uint8_t> bytes;
        uint64_t sceneId;
        uint32_t width, height;
    };

    FakeInteractiveServer() { previous_ = ipr::setInteractiveServer(this); }
    ~FakeInteractiveServer() override { ipr::setInteractiveServer(previous_); }

    // No lock is really taken. `lockBusy` is read without the mutex, so set it before a session
    // runs on another thread.
    bool tryLockFor(int) override { return !lockBusy; }
    void unlock() override {}
    // acquire() ignores the fault it is given, so a test that wants a match for a fault has to set
    // `runningFault` itself.
    bool runsWith(const std::string& fault) override {
        std::lock_guard lock(mutex_);
        return running && fault == runningFault;
    }
    // Refused attempts count too, and they leave a running server as it was. A successful one
    // always begins afresh with a new pid, 1001 for the first.
    bool acquire(const std::wstring&, const std::string&, std::wstring& error) override {
        std::lock_guard lock(mutex_);
        ++acquisitions;
        if (!acquireError.empty()) {
            error = acquireError;
            return false;
        }
        stopServer();
        running = true;
        ++pid;
        return true;
    }
    uint32_t serverPid() override { return pid; }
    std::string gpuName() override { return "Fake GPU"; }
    uint64_t sentSceneId() override {
        std::lock_guard lock(mutex_);
        return sentSceneId_;
    }
    uint64_t jobId() override {
        std::lock_guard lock(mutex_);
        return jobId_;
    }
    // Only the first `hashed` bytes count, cut to what is there: 100 asked of a 40-byte scene
    // hashes 40. The scene and the string are ignored.
    uint64_t sceneFingerprint(const std::vector<uint8_t>& bytes, uint64_t hashed, const Scene&,
                              const std::string&) override {
        return xxh64(bytes.data(), size_t(std::min<uint64_t>(hashed, bytes.size())), 0);
    }
    uint64_t sendLoad(const std::vector<uint8_t>& bytes, uint64_t sceneId, const std::string&, uint32_t mode,
                      std::string& error) override {
        std::lock_guard lock(mutex_);
        if (!running) {
            error = "the render server is not running";
            return 0;
        }
        // Ids start at 1, which leaves 0 free to mean failure.
        const uint64_t id = nextRequest_++;
        sent.push_back({mode == 0 ? "LOAD whole" : "LOAD delta", id, bytes, sceneId, 0, 0});
        loadsInFlight_.push_back(id);
        // The scene counts as held from the moment it is sent. Only a refusal at the next pump
        // takes that back.
        sentSceneId_ = sceneId;
        newestRequest_ = id;
        return id;
    }
    uint64_t startInteractive(const std::vector<uint8_t>& job, uint32_t width, uint32_t height, uint32_t,
                              std::string& error) override {
        std::lock_guard lock(mutex_);
        if (!running) {
            error = "the render server is not running";
            return 0;
        }
        const uint64_t id = nextRequest_++;
        sent.push_back({"RNDR", id, job, sentSceneId_, width, height});
        jobId_ = id;
        width_ = width;
        height_ = height;
        newestRequest_ = id;
        return id;
    }
    uint64_t updateInteractive(const std::vector<uint8_t>& job, uint32_t width, uint32_t height,
                               std::string& error) override {
        std::lock_guard lock(mutex_);
        if (!running || jobId_ == 0) {
            error = "no interactive job is running";
            return 0;
        }
        const uint64_t id = nextRequest_++;
        sent.push_back({"UPDT", id, job, sentSceneId_, width, height});
        // With the switch off, the update is still recorded with its new size and becomes the
        // newest request, but frames keep the size of the job's start.
        if (frameSizeFollowsUpdates) {
            width_ = width;
            height_ = height;
        }
        newestRequest_ = id;
        return id;
    }
    bool pumpInteractive(ipr::ServerPoll& poll, uint32_t, const std::function<void(const std::string&, bool)>& log,
                         std::string& error) override {
        std::lock_guard lock(mutex_);
        // Cleared before any early return, so a failed pump never hands back results of the one
        // before.
        poll.reset();
        ++pumps;
        if (!running) {
            error = "the render server is not running";
            return false;
        }
        // Each loss needs a running server: with `losePumps` at 2, the first pump stops it, and
        // the second loss comes only after another acquire(). Pumps in between fail at the check
        // above and do not count down.
        if (losePumps > 0) {
            --losePumps;
            stopServer();
            error = "the render server exited unexpectedly (exit code 9)";
            return false;
        }
        // The line is passed on once and then cleared; without a log callback it waits for a later
        // pump.
        if (log && !logLine.empty()) log(logLine, true), logLine.clear();
        for (uint64_t id : loadsInFlight_) {
            if (refuseLoads) {
                poll.errors.push_back({id, 7, "the scene was refused (test fault refuse_load)"});
                // Forgetting the scene makes sentSceneId() answer 0, so the session can see that
                // the server no longer holds it.
                sentSceneId_ = 0;
            } else {
                ipc::LoadStats stats{};
                stats.deltaParseMs = 1.5;
                stats.deltaApplyMs = 2.5;
                stats.refittedMeshes = 1;
                poll.loads.push_back({id, stats});
            }
        }
        loadsInFlight_.clear();
        if (jobId_ != 0 && produceFrames) {
            poll.frameReady = true;
            poll.width = width_;
            poll.height = height_;
            // Four floats for each pixel, all of the same value. The cast comes first so that the
            // product is not computed in 32 bits.
            poll.pixels.assign(size_t(width_) * height_ * 4, frameValue);
            poll.notice.reflectsRequestId = newestRequest_;
            poll.notice.converged = 1;
            poll.notice.samplesPerPixel = 16;
            poll.notice.targetSamplesPerPixel = 16;
            poll.notice.noiseEstimate = 0.01f;
            poll.notice.endReason = 1;
        }
        return true;
    }
    // Only the job ends; the server and its scene stay, so a new job can start without another
    // load.
    bool stopInteractive(uint32_t, std::string&) override {
        std::lock_guard lock(mutex_);
        ++stops;
        jobId_ = 0;
        return running;
    }

    // What was sent, by kind.
    size_t count(const std::string& what) const {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (const Sent& s : sent) n += s.what == what;
        return n;
    }
    // It takes no lock because acquire() and pumpInteractive() call it while holding the mutex,
    // which cannot be locked twice by one thread. A test that calls it directly must do so while
    // no session thread is active.
    void stopServer() {
        running = false;
        jobId_ = 0;
        sentSceneId_ = 0;
        loadsInFlight_.clear();
    }

    std::vector<Sent> sent;
    bool running = false;
    std::string runningFault;
    std::wstring acquireError;
    bool lockBusy = false;
    bool refuseLoads = false;
    bool produceFrames = true;
    bool frameSizeFollowsUpdates = true;  // false: frames keep the job's first size
    float frameValue = 0.5f;
    int losePumps = 0;  // the next pumps that find the server gone
    std::string logLine;
    uint32_t pid = 1000;
    int acquisitions = 0;
    int pumps = 0;
    int stops = 0;

private:
    mutable std::mutex mutex_;  // the interactive-render thread calls while a test reads
    ipr::InteractiveServer* previous_ = nullptr;
    uint64_t nextRequest_ = 1;
    uint64_t sentSceneId_ = 0;
    uint64_t jobId_ = 0;
    uint64_t newestRequest_ = 0;
    uint32_t width_ = 0, height_ = 0;
    std::vector<uint64_t> loadsInFlight_;
};

}  // namespace quorin::max::testing
