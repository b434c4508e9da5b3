#include "standin/maxhost/plugin_module.h"

#include <dlfcn.h>

#include "common/error.h"

namespace quorin::maxhost {

namespace {

template <typename Fn>
void resolve(void* library, const std::string& path, const char* name, Fn& slot) {
    void* symbol = ::dlsym(library, name);
    if (!symbol) throwError(path + ": the plug-in has no entry point " + name);
    slot = reinterpret_cast<Fn>(symbol);
}

}  // namespace

PluginModule::PluginModule(const std::string& path) : path_(path) {
    // 3ds Max keeps a plug-in loaded until the process ends, and so does this host: what the
    // plug-in's statics still hold at exit stays reachable, as it does there.
    library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library_) {
        const char* why = ::dlerror();
        throwError("cannot load the plug-in " + path + ": " + (why ? why : "unknown error"));
    }
    try {
        resolve(library_, path, "LibDescription", LibDescription);
        resolve(library_, path, "LibNumberClasses", LibNumberClasses);
        resolve(library_, path, "LibClassDesc", LibClassDesc);
        resolve(library_, path, "LibVersion", LibVersion);
        resolve(library_, path, "LibInitialize", LibInitialize);
        resolve(library_, path, "LibShutdown", LibShutdown);
        resolve(library_, path, "CanAutoDefer", CanAutoDefer);
        QuorinTestAttach = reinterpret_cast<TestFn>(::dlsym(library_, "QuorinTestAttach"));
        QuorinTestDetach = reinterpret_cast<TestFn>(::dlsym(library_, "QuorinTestDetach"));
    } catch (...) {
        ::dlclose(library_);
        throw;
    }
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(LibClassDesc), &info)) base_ = info.dli_fbase;
}

PluginModule::~PluginModule() { ::dlclose(library_); }

}  // namespace quorin::maxhost
