#pragma once

// Scene scripts: a host scene described in text, one statement a line (see docs/STANDINS.md).
//
//   # a comment
//   scene_file "shot 12.max"          the open scene's file name
//   time 4800                         the current time in ticks
//   directory 9 /home/me/max          a folder of the path configuration
//   renderer Quorin spp=64 render_device=auto
//   renderer Quorin loaded render_device=GPU-...   as read from a scene file
//   material QuorinMaterial red base_color=1,0,0   a material the host keeps by name
//   light QuorinAreaLight key width=2 two_sided=1  a light object the host keeps by name
//
// Words are separated by blanks; double quotes keep blanks in a word ("a b", key="a b"), with
// \" and \\ inside them.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/maxhost/fake_host.h"

namespace quorin::maxhost {

// Calls `line` for each line of the text with its number (from 1), without the line feed.
void forEachScriptLine(std::string_view text, const std::function<void(size_t number, std::string_view line)>& line);

// The words of one line; an Error for an unterminated quote.
std::vector<std::string> splitScriptWords(std::string_view line);

// Runs the statements against the host. `name` names the script in errors
// ("<name>:<line>: <message>"); the first error ends the run.
void runSceneScript(std::string_view text, const std::string& name, FakeHost& host);
// Runs one statement, given as its words; an Error for an unknown statement.
void runSceneStatement(const std::vector<std::string>& words, FakeHost& host);
// Sets the name=value words from `first` on in the object's parameter blocks; `what` names the
// object in errors.
void setObjectParams(Animatable& object, const std::vector<std::string>& words, size_t first, const std::string& what,
                     const FakeHost& host);
// Reads the file and runs it.
void loadSceneScript(const std::string& path, FakeHost& host);

}  // namespace quorin::maxhost
