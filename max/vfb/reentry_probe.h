#pragma once

// A test of the refusals while a final render runs: armed through QuorinVFB, run once by the
// final render at the first frame it shows, on the render's thread.

#include <string>

namespace quorin::max::vfb {

// Presses Start IPR and Render in the window (each send waits at most 5 s; a press that times
// out counts as not refused) and executes the Start IPR and Render actions, then keeps and
// traces "refused N of 4 ...".
void runReentryProbe();
// The last probe's text; empty before the first.
std::wstring reentryReport();

}  // namespace quorin::max::vfb
