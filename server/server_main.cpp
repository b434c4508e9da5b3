/*
 * Runs the process from the command line to the exit code. serverMain deals with the stand-alone
 * actions and hands the rest to serve, which goes through fixed stages: watch the parent, connect
 * the pipe, check who is at its other end, start the threads, take the HELO, open the GPU, reply,
 * run the request loop. A stage that fails ends the session with an exit code and undoes only what
 * was started by then. endSession decides last whether the GPU is torn down.
 */
#include "server/server_main.h"

#include <cstdio>
#include <cstdlib>

#include "common/format.h"
#include "common/log.h"
#include "ipc/record_readers.h"
#include "platform/this_process.h"
#include "server/command_line.h"
#include "server/gpu_list.h"
#include "server/gpu_session.h"
#include "server/hello_limit.h"
#include "server/parent_watch.h"
#include "server/requests.h"
#include "server/server.h"

namespace quorin::server {

namespace {

void print(FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// The pipe must come from this user, always (a socket name admits any local user), and from the
// parent when one was named.
bool pipeBelongsToClient(const ipc::Pipe& pipe, const ServerOptions& options) {
    const uint32_t ownUid = os::userId();
    const std::optional<uint32_t> peerUid = pipe.peerUid();
    // A peer whose user cannot be determined is refused like a wrong one.
    if (!peerUid || *peerUid != ownUid) {
        log("ERROR: the pipe %s belongs to user %s, not to this server's user %u", options.pipe.c_str(),
            peerUid ? std::to_string(*peerUid).c_str() : "(unknown)", ownUid);
        return false;
    }
    if (options.parent != 0) {
        const uint32_t peerPid = pipe.peerPid();
        if (peerPid != options.parent) {
            log("ERROR: the pipe %s belongs to process %lu, not to the parent %lu", options.pipe.c_str(),
                (unsigned long)peerPid, (unsigned long)options.parent);
            return false;
        }
    }
    return true;
}

// The handshake checks on the client's HELO; a mismatch is answered with a fatal EROR 2.
bool helloIsCompatible(Server& server, const ipc::Message& message) {
    const ipc::HelloRequest hello = ipc::readHelloRequest(message);
    // Only the major numbers decide: a client 1.9 passes a server 1.4, a client 2.0 does not. The
    // minor numbers just appear in the error text.
    if (hello.protocolMajor != ipc::kProtocolMajor) {
        server.sendError(0, ipc::kErrorVersionMismatch,
                         format("protocol version mismatch: client %u.%u, server %u.%u", hello.protocolMajor,
                                hello.protocolMinor, ipc::kProtocolMajor, ipc::kProtocolMinor),
                         true);
        return false;
    }
    if (hello.sceneFormatMajor != ipc::kSceneFormatMajor) {
        server.sendError(0, ipc::kErrorVersionMismatch,
                         format("qsn version mismatch: client %u.%u, server %u.%u", hello.sceneFormatMajor,
                                hello.sceneFormatMinor, ipc::kSceneFormatMajor, ipc::kSceneFormatMinor),
                         true);
        return false;
    }
    return true;
}

// After the request loop: a lost device ends the process at once, anything else tears down.
// A pipeline compile cannot be interrupted and may take a driver seconds: with one still running
// the process ends without the GPU teardown, which would wait for it.
int endSession(Gpu& gpu, int code) {
    if (code == kExitDeviceLost) {
        log("exit code %d (GPU teardown skipped after a device error)", code);
        // _Exit runs no destructors or atexit handlers and need not flush stdio, so buffered log
        // lines could be lost without this.
        std::fflush(stdout);
        std::_Exit(code);
    }
    if (gpu.tracer().compilesRunning()) {
        log("GPU teardown skipped: a pipeline compile is still running");
        log("exit code %d", code);
        std::fflush(stdout);
        std::_Exit(code);
    }
    gpu.teardown();
    log("exit code %d", code);
    return code;
}

int serve(const ServerOptions& options) {
    Server server(options.fault);
    const std::string exe = os::executablePath();
    log("quorin_server %s pid %lu (%s): pipe %s, gpu %s, parent %lu, protocol %u.%u, qsn %u.%u", kServerVersion,
        (unsigned long)os::processId(), exe.empty() ? "?" : exe.c_str(), options.pipe.c_str(), options.gpu.c_str(),
        (unsigned long)options.parent, ipc::kProtocolMajor, ipc::kProtocolMinor, ipc::kSceneFormatMajor,
        ipc::kSceneFormatMinor);
    if (!options.fault.empty()) log("TEST FAULT INJECTION armed: %s (one-shot)", options.fault.c_str());
    const uint32_t helloLimitMs = helloTimeoutMs();
    if (helloLimitMs != kHelloTimeoutMs)
        log("TEST: HELO limit %u ms (QUORIN_TEST_HELO_TIMEOUT_MS)", (unsigned)helloLimitMs);

    // A parent of 0 means none was named. The watch starts before the connection, so a dead parent
    // is noticed without waiting for the pipe.
    if (options.parent != 0 && !watchParent(options.parent)) {
        log("parent process %lu is gone: exiting", (unsigned long)options.parent);
        return kExitParentGone;
    }
    std::string error;
    if (!server.pipe_.connect(options.pipe, error)) {
        log("ERROR: %s", error.c_str());
        return kExitNoClient;
    }
    // Checked before startThreads, so no message is read from a pipe of the wrong owner. With no
    // thread running yet, a plain return is enough.
    if (!pipeBelongsToClient(server.pipe_, options)) return kExitNoClient;

    server.startThreads();
    ipc::Message hello;
    // The first queued message must be the HELO; a STOP ahead of it does not count, because the
    // reader keeps it off the queue. A connection that breaks ends the wait early, also with
    // kExitNoClient, although the reader asked for 6.
    if (!server.waitMessage(hello, helloLimitMs) || hello.header.type != ipc::kHelo) {
        log("ERROR: no HELO from the client");
        return server.shutdownSession(kExitNoClient);
    }
    if (!helloIsCompatible(server, hello)) return server.shutdownSession(kExitVersionMismatch);

    // Declared outside the try block so that the catch block can still tear it down.
    Gpu gpu;
    try {
        gpu.open(options.gpu, options.validation);
    } catch (const std::exception& failure) {
        // Has to go out before shutdownSession closes the pipe.
        server.sendError(0, ipc::kErrorGpuFailure,
                         std::string("GPU selection / device creation failed: ") + failure.what(), true);
        server.shutdownSession(kExitGpuFailed);
        gpu.teardown();
        return kExitGpuFailed;
    }
    const double sinceStart = server.msSinceStart();
    const ipc::HelloReply reply = makeHelloReply(gpu, sinceStart, server.faultName_ == "old_minor");
    log("ready: Vulkan init %.1f ms, device %.1f ms, %.1f ms since start", gpu.vulkanMs_, gpu.deviceMs_, sinceStart);
    // Installed after the ready line, so that line and those before it are not sent as LOGL.
    installLogForwarding(&server);
    // The result needs no test: a failed send sets the stop flag, which the request loop checks.
    server.sendMessage(ipc::kHelo, 0, &reply, sizeof reply);

    const int code = server.shutdownSession(runRequestLoop(server, gpu));
    // The threads are joined and the pipe is closed by now, so what endSession logs is not
    // forwarded.
    return endSession(gpu, code);
}

}  // namespace

int serverMain(int argc, const char* const* argv) {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    switch (commandLine.action) {
    case CommandLine::kExit:
        print(stdout, commandLine.out);
        print(stderr, commandLine.err);
        return commandLine.exitCode;
    case CommandLine::kListGpus: return listGpus(commandLine.options.validation);
    case CommandLine::kServe: break;
    }
    return serve(commandLine.options);
}

}  // namespace quorin::server
