/*
 * Creates the alert poster before the commands and destroys it last, after the frame-buffer window
 * has gone.
 */
#include "max/ui/ui_registration.h"

#include "max/core/alerts.h"
#include "max/ui/quorin_actions.h"
#include "max/vfb/vfb_window.h"

namespace quorin::max {

void registerUi() {
    createAlertPoster();
    registerCommands();
}

void unregisterUi() {
    unregisterCommands();
    vfb::destroyVfb();
    destroyAlertPoster();
}

}  // namespace quorin::max
