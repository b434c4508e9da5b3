#pragma once

// Scene-script statements about the host's screen and windows (see docs/STANDINS.md, scene
// scripts):
//
//   screen 2560 1440                                the screen's size
//   main_window shown|hidden                        the host's main window
//   net_server 1 / quiet_mode 1                     a host without user interface

#include <string>
#include <vector>

#include "standin/maxhost/fake_host.h"

namespace quorin::maxhost {

using ScriptWords = std::vector<std::string>;

void screenStatement(const ScriptWords& words, FakeHost& host);
void mainWindowStatement(const ScriptWords& words, FakeHost& host);
void netServerStatement(const ScriptWords& words, FakeHost& host);
void quietModeStatement(const ScriptWords& words, FakeHost& host);

}  // namespace quorin::maxhost
