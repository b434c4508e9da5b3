#pragma once

// The bug-report dialog as the Report Bug action calls it. Until that dialog exists here, a
// stand-in answers with a trace line.

namespace quorin::max {

void reportBugDialog();

}  // namespace quorin::max
