#pragma once

// The plug-in's test hooks, in one place: the switches that tests and scripts set in its
// environment, and the arm of the re-entry probe that a script sets through QuorinVFB. Unset,
// none of them changes what the plug-in does.

#include <string>

namespace quorin::max {

// QUORIN_GPU: a render device that overrides the renderer's render_device; empty when unset.
std::wstring testRenderDevice();
// QUORIN_TEST_FAULT: the fault a fresh render server is started with; empty when unset.
std::string testFaultFromEnv();
// QUORIN_TEST_ABORT_MS: 1 to 31 decimal digits give a limit in milliseconds after which a server
// render stops as if the user had cancelled it; anything else gives -1 (no limit).
double testAbortAfterMs();
// QUORIN_TEST_ALERT_LOG: at most 7 characters long and beginning with "1", alerts and the bug
// report's boxes go to the alert log instead of on screen.
bool alertBoxesSuppressed();
// QUORIN_CAPTURE_QSN=1: every final frame keeps its scene file, as the capture_qsn parameter asks.
bool captureRequestedByEnv();

// The re-entry probe: armed by a script, taken (and cleared) by the next final render at its
// start, on the render's thread.
void armReentryTest();
bool takeReentryTestArm();

}  // namespace quorin::max
