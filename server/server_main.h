#pragma once

namespace quorin::server {

// The whole program: the command line, the two stand-alone queries, and one session with one
// client: parent watch, pipe and its owner, handshake, GPU, request loop, teardown. Returns the
// exit code (a device lost ends the process itself, without GPU teardown).
int serverMain(int argc, const char* const* argv);

}  // namespace quorin::server
