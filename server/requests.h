#pragma once

// The request loop and the handlers it dispatches to. Everything here runs on the main thread;
// every outcome of a request is a reply (or, for a few test faults, a deliberate lack of one).

#include "ipc/message.h"

namespace quorin::server {

class Server;
struct Gpu;

// Handles one request at a time until the session stops; returns the exit code.
int runRequestLoop(Server& server, Gpu& gpu);

// LOAD: answers LDED (true) or EROR. Whole scenes only; a delta is refused.
bool handleLoad(Server& server, Gpu& gpu, const ipc::Message& message);

// RNDR: an offline render with progressive frames and a final DONE, or EROR.
void handleRender(Server& server, Gpu& gpu, const ipc::Message& message);

}  // namespace quorin::server
