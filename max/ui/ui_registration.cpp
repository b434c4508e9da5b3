#include "max/ui/ui_registration.h"

#include "max/ui/alerts.h"
#include "max/vfb/vfb_window.h"

namespace quorin::max {

void registerUi() { createAlertPoster(); }

void unregisterUi() {
    vfb::destroyVfb();
    destroyAlertPoster();
}

}  // namespace quorin::max
