#pragma once

// The test host's script mode: one command a line, run on the host's main thread, which pumps
// the main loop after every command (see docs/STANDINS.md, script mode). Lines that are no
// script command are scene-script statements.
//
//   frame 640 360 ramp samples=4 target=64      frames from a worker thread, as a render session
//   state 3 "Stop IPR"                          the window's state code and message
//   final hold|release                          a final render starts or ends (on a worker thread)
//   call QuorinVFB.setExposure 1.5              a published function, its result printed
//   click 104 / choose 106 0 / slide 110 -12    a person using the window's controls
//   mouse down 300 200 / drag 10 40 200 300     the mouse in the window's client area
//   resize 1008 556 / close / activate main     the window
//   paint shot.png                              the window painted and written as a PNG
//   answer ok|cancel|yes|no / answer save F [filter=2]   the next dialog's answer
//   show controls|window|host                   what the window and the host hold
//   pump / wait 200                             the main loop

#include <string>
#include <vector>

#include "standin/maxhost/fake_host.h"

namespace quorin::maxhost {

struct ScriptSource {
    std::string name;  // a file name, or "-e" for a line given on the command line
    std::string text;
};

// Runs the sources in order against the host, printing what each command shows to standard
// output. The first failing command ends the run with an Error naming the source and line.
void runHostScript(const std::vector<ScriptSource>& sources, FakeHost& host);

}  // namespace quorin::maxhost
