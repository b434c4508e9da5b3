#pragma once

namespace quorin {

// Built-in folders of the command-line tool, fixed when the program is configured
// (CMake cache settings QUORIN_TEST_OUTPUT_ROOT, QUORIN_M0_OUTPUT_DIR, ...). Absolute paths.
extern const char* const testOutputRoot;  // common parent of the four output folders
extern const char* const m0OutputDir;     // m0-render, rr, oidn
extern const char* const m1OutputDir;     // render, diff
extern const char* const m4OutputDir;     // qsn-roundtrip, ipc-render
extern const char* const m5OutputDir;     // ipc-interactive; ends with "/"
extern const char* const flipExecutable;  // the FLIP image-comparison program; never searched on PATH

const char* versionText();

}  // namespace quorin
