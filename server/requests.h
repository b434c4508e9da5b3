#pragma once

// The request loop and the handlers it dispatches to. Everything here runs on the main thread;
// every outcome of a request is a reply (or, for a few test faults, a deliberate lack of one).

#include "common/scene/scene.h"
#include "ipc/message.h"
#include "ipc/record_readers.h"
#include "ipc/shared_memory.h"

namespace quorin::server {

class Server;
struct Gpu;

// Handles one request at a time until the session stops; returns the exit code.
int runRequestLoop(Server& server, Gpu& gpu);

// LOAD: answers LDED (true) or EROR. A whole scene replaces the held one; a delta changes it.
bool handleLoad(Server& server, Gpu& gpu, const ipc::Message& message);

// RNDR: an offline render with progressive frames and a final DONE, an interactive job, or EROR.
void handleRender(Server& server, Gpu& gpu, const ipc::Message& message);

// The interactive job an RNDR with the interactive flag starts: short passes, frames while the
// image is young, silence once it has converged; UPDT and LOAD change it on the fly. Returns
// when the job ends; every outcome is a message to the client.
void runInteractive(Server& server, Gpu& gpu, uint64_t jobId, const ipc::RenderRequest& request, Scene jobScene,
                    ipc::SharedMemory section);

}  // namespace quorin::server
