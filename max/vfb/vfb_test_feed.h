#pragma once

namespace quorin::max::vfb {

// Publishes the test feed when the plug-in runs on the stand-in test host (nothing elsewhere),
// and withdraws it (with the final renders it holds). Main thread.
void publishVfbTestFeed();
void withdrawVfbTestFeed();

}  // namespace quorin::max::vfb
