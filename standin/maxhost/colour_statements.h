#pragma once

// The scene-script statements that give the host's colour pipeline (see docs/STANDINS.md,
// scene scripts):
//
//   colour_management rendering_space=ACEScg parameter_space=sRGB ocio_config=/cfg/config.ocio
//   colour_management off                         the gamma workflow
//   colour_conversion sRGB ACEScg matrix=a,b,c,d,e,f,g,h,i [curve=square]
//   colour_file_rule .exr ACEScg                  a file rule of the OCIO configuration
//   viewing_pipeline gamma=2.2 [matrix=...] [converter=0]   /   viewing_pipeline none

#include <string>
#include <vector>

#include "standin/maxhost/fake_host.h"

namespace quorin::maxhost {

using ScriptWords = std::vector<std::string>;

void colourManagementStatement(const ScriptWords& words, FakeHost& host);
void colourConversionStatement(const ScriptWords& words, FakeHost& host);
void colourFileRuleStatement(const ScriptWords& words, FakeHost& host);
void viewingPipelineStatement(const ScriptWords& words, FakeHost& host);

}  // namespace quorin::maxhost
