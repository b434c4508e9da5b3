#pragma once

// Parameter descriptions and values as quorin_maxhost prints them and as scene scripts give
// them.

#include <string>
#include <string_view>

#include "sdk/maxsdk/class_desc.h"
#include "sdk/maxsdk/param_block.h"
#include "standin/maxhost/fake_scene.h"

namespace quorin::maxhost {

// 4096, 0.05, 1e+09, true, "auto", (0.8, 0.8, 0.8), none.
std::string formatParamValue(const ParamValue& value, ParamType2 type);

// The block's header line and one line for each of its rollouts.
std::string describeBlock(const ParamBlockDesc2& desc);
// One line: id, name, type, default, range, flags, rollout control, tags, display name.
std::string describeParam(const ParamDef& def, const ParamBlockDesc2& desc);

// Sets the parameter at time 0 from its script text: integers, booleans (1, 0, true,
// false), floats, colours (r,g,b), texts and texture maps (a map the scene keeps by that name;
// an empty text empties the slot). An Error says which parameter and what was wrong.
void setParamFromText(IParamBlock2& block, const ParamDef& def, std::string_view text, const FakeScene& scene);

}  // namespace quorin::maxhost
