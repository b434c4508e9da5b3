/*
 * Takes queued messages one at a time on the calling thread and answers or dispatches each by its
 * type, until the session stops or a BYE arrives.
 */
#include "common/log.h"
#include "server/requests.h"
#include "server/server.h"

namespace quorin::server {

int runRequestLoop(Server& server, Gpu& gpu) {
    for (;;) {
        ipc::Message message;
        if (!server.waitMessage(message, 0)) return server.exitCode();
        const uint64_t id = message.header.requestId;
        switch (message.header.type) {
        case ipc::kLoad: handleLoad(server, gpu, message); break;
        case ipc::kRndr: handleRender(server, gpu, message); break;
        case ipc::kHelo: server.sendError(id, ipc::kErrorBadMessage, "HELO sent twice", false); break;
        case ipc::kUpdt:
            server.sendError(id, ipc::kErrorNothingToUse, "UPDT without a running interactive job", false);
            break;
        case ipc::kBye: log("BYE: exiting"); return 0;  // whatever is still queued is dropped
        default:
            server.sendError(id, ipc::kErrorBadMessage,
                             "unknown message type '" + ipc::fourccText(message.header.type) + "'", false);
        }
        // A failed send in a handler sets the stop flag. Without this check waitMessage would go
        // on handing out the messages still queued.
        if (server.isStopping()) return server.exitCode();
    }
}

}  // namespace quorin::server
