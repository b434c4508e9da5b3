/*
 * Runs script text through a replaceable function that a mutex guards. Without such a function, or
 * with a null script, the answer is FALSE.
 */
#include "sdk/maxsdk/maxscript.h"

#include <functional>
#include <mutex>

#include "sdk/maxsdk/host_setup.h"

namespace {

std::mutex g_mutex;
std::function<bool(const MSTR&)>& runner() {
    static std::function<bool(const MSTR&)> instance;
    return instance;
}

}  // namespace

BOOL ExecuteMAXScriptScript(const MCHAR* script, MAXScript::ScriptSource, BOOL, FPValue*, BOOL) {
    std::function<bool(const MSTR&)> run;
    {
        std::lock_guard lock(g_mutex);
        // Copied so that the call happens outside the lock; a script that runs another script
        // would otherwise deadlock on g_mutex.
        run = runner();
    }
    return run && script && run(script) ? TRUE : FALSE;
}

namespace maxsdk_host {
void setMaxScriptRunner(std::function<bool(const MSTR& script)> run) {
    std::lock_guard lock(g_mutex);
    runner() = std::move(run);
}
}  // namespace maxsdk_host
