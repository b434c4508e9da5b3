#pragma once

namespace quorin {

struct Args;

// Every quorincli command: takes the parsed command line, returns the process exit code.
// Each lives in its own cli/cmd_*.cpp and is listed once in the table in cli/dispatch.cpp.
using CommandFunction = int (*)(const Args&);

int cmdRender(const Args& args);
int cmdDiff(const Args& args);
int cmdMakeTests(const Args& args);
int cmdQsnCheck(const Args& args);
int cmdLutCheck(const Args& args);
int cmdQsnRoundtrip(const Args& args);
int cmdImageInfo(const Args& args);
int cmdBsdfTest(const Args& args);
int cmdM0Render(const Args& args);
int cmdOidn(const Args& args);
int cmdRr(const Args& args);
int cmdInfo(const Args& args);
int cmdIpcRender(const Args& args);

}  // namespace quorin
