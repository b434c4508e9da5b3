#pragma once

// A plug-in module loaded the way the host loads one: dlopen, then its C entry points by name.
// A module may also carry the test feed's two entry points (the test module does; the plug-in
// that ships does not).

#include <memory>
#include <string>

#include "sdk/maxsdk/plugin_exports.h"

namespace quorin::maxhost {

class PluginModule {
public:
    // Loads the module and resolves every entry point; throws Error naming the file and the
    // missing entry point or the loader's message.
    explicit PluginModule(const std::string& path);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    const std::string& path() const { return path_; }
    // The base address the module was loaded at: the module handle its classes should report.
    HINSTANCE handle() const { return base_; }

    LibDescriptionFn LibDescription = nullptr;
    LibNumberClassesFn LibNumberClasses = nullptr;
    LibClassDescFn LibClassDesc = nullptr;
    LibVersionFn LibVersion = nullptr;
    LibInitializeFn LibInitialize = nullptr;
    LibShutdownFn LibShutdown = nullptr;
    CanAutoDeferFn CanAutoDefer = nullptr;

    // The test module's entry points (build/tests/quorin_test.dlr), null in any other module:
    // attach publishes the test feed of script mode, detach withdraws it.
    using TestFn = void (*)();
    TestFn QuorinTestAttach = nullptr;
    TestFn QuorinTestDetach = nullptr;

private:
    std::string path_;
    void* library_ = nullptr;
    HINSTANCE base_ = nullptr;
};

}  // namespace quorin::maxhost
