/*
 * Keeps a process-wide table from module handle to that module's strings and dialog templates.
 * ModuleResources adds the entry when constructed and erases it when destroyed, and both lookups
 * scan the registered list in order under the same mutex, so the first entry with a matching id
 * wins.
 */
#include "sdk/maxsdk/resources.h"

#include <map>
#include <mutex>

namespace {

struct Registered {
    // Borrowed, not copied: lookups return pointers into these tables, so they must outlive the
    // registration and any use of a result. Either may be null.
    const std::vector<StringResource>* strings;
    const std::vector<DialogTemplate>* dialogs;
};

struct Registry {
    std::mutex mutex;
    std::map<HINSTANCE, Registered> modules;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

ModuleResources::ModuleResources(HINSTANCE module, const std::vector<StringResource>* strings,
                                 const std::vector<DialogTemplate>* dialogs)
    : module_(module) {
    std::lock_guard lock(registry().mutex);
    registry().modules[module] = {strings, dialogs};
}

ModuleResources::~ModuleResources() {
    std::lock_guard lock(registry().mutex);
    registry().modules.erase(module_);
}

const MCHAR* LoadStringResource(HINSTANCE module, int id) {
    std::lock_guard lock(registry().mutex);
    const auto found = registry().modules.find(module);
    if (found == registry().modules.end() || !found->second.strings) return nullptr;
    for (const StringResource& s : *found->second.strings)
        if (s.id == id) return s.text;
    return nullptr;
}

const DialogTemplate* FindDialogTemplate(HINSTANCE module, int id) {
    std::lock_guard lock(registry().mutex);
    const auto found = registry().modules.find(module);
    if (found == registry().modules.end() || !found->second.dialogs) return nullptr;
    for (const DialogTemplate& d : *found->second.dialogs)
        if (d.id == id) return &d;
    return nullptr;
}
