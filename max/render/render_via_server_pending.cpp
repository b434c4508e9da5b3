/*
 * Posts a fixed message to the session's context and returns false; no rendering is started.
 */
#include "max/render/offline_session.h"
#include "max/render/plugin_log.h"

namespace quorin::max {

bool QuorinOfflineSession::renderViaServer(TimeValue) {
    postMessage(context_, 3, L"the render server road is not built yet");
    return false;
}

}  // namespace quorin::max
