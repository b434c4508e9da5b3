#pragma once

// Scene-script statements about the host's windows, render output and colour management (see
// the README's scene-script section):
//
//   render_output 1920 1080 "/renders/shot.exr"     the output's size and file
//   screen 2560 1440                                the screen's size
//   main_window shown|hidden                        the host's main window
//   net_server 1 / quiet_mode 1                     a host without user interface
//   colour_management on rendering_space=ACEScg ocio_config=/cfg/config.ocio parameter_space=sRGB
//   colour_conversion ACEScg cie_xyz_d65_interchange matrix=a,b,c,d,e,f,g,h,i [curve=square]
//   viewing_pipeline gamma=2.2 [matrix=...] [converter=0]   /   viewing_pipeline none

#include <string>
#include <vector>

#include "platform/maxhost/fake_host.h"

namespace quorin::maxhost {

using ScriptWords = std::vector<std::string>;

void renderOutputStatement(const ScriptWords& words, FakeHost& host);
void screenStatement(const ScriptWords& words, FakeHost& host);
void mainWindowStatement(const ScriptWords& words, FakeHost& host);
void netServerStatement(const ScriptWords& words, FakeHost& host);
void quietModeStatement(const ScriptWords& words, FakeHost& host);
void colourManagementStatement(const ScriptWords& words, FakeHost& host);
void colourConversionStatement(const ScriptWords& words, FakeHost& host);
void viewingPipelineStatement(const ScriptWords& words, FakeHost& host);

}  // namespace quorin::maxhost
