/*
 * Makes one object the process-wide host: its constructor installs it behind the global host
 * pointers and its destructor clears them, so two hosts must not live at the same time. In between
 * it answers lookups from its own tables and keeps what is logged. Class descriptors are stored as
 * bare pointers, so the module that owns them must stay loaded while they are looked up.
 */
#include "platform/maxhost/fake_host.h"

#include <cstdarg>
#include <cwchar>

#include "platform/maxsdk/host_setup.h"

namespace quorin::maxhost {

FakeHost::FakeHost() {
    maxsdk_host::setCoreInterface(this);
    maxsdk_host::setPathConfigMgr(this);
    maxsdk_host::setSceneUnits(&scene_);
    maxsdk_host::setColorPipelineMgr(&colourPipeline_);
}

FakeHost::~FakeHost() {
    // Comes before the pointers are cleared, so an object that asks for the host while it is being
    // released still finds one.
    releaseObjects();
    maxsdk_host::setCoreInterface(nullptr);
    maxsdk_host::setPathConfigMgr(nullptr);
    maxsdk_host::setSceneUnits(nullptr);
    maxsdk_host::setColorPipelineMgr(nullptr);
}

Renderer* FakeHost::GetRenderer(RenderSettingID setting, bool) {
    return setting == RS_Production ? productionRenderer_ : nullptr;
}

Point3 FakeHost::GetUIColor(int which) {
    const auto found = uiColors_.find(which);
    return found == uiColors_.end() ? Point3() : found->second;
}

void FakeHost::LogEntry(DWORD type, BOOL dialogue, const MCHAR* title, const MCHAR* format, ...) {
    // vswprintf reports a text that does not fit only as a failure: grow until it fits.
    std::wstring text;
    // Tries 1024, 4096 and so on up to 1048576 characters. The argument list is started afresh
    // each round because a formatting call uses it up. A text that fails at every size is logged
    // as empty.
    for (size_t size = 1024; size <= (1u << 20); size *= 4) {
        text.assign(size, L'\0');
        va_list args;
        va_start(args, format);
        const int length = std::vswprintf(text.data(), text.size(), format, args);
        va_end(args);
        if (length >= 0) {
            text.resize(size_t(length));
            break;
        }
        text.clear();
    }
    log_.push_back({type, dialogue, title ? title : L"", std::move(text)});
}

const MCHAR* FakeHost::GetDir(int which) const {
    const auto found = dirs_.find(which);
    return found == dirs_.end() ? L"" : found->second.c_str();
}

void FakeHost::registerClass(ClassDesc* desc) {
    if (desc) classes_.push_back(desc);
}

ClassDesc* FakeHost::findClass(SClass_ID superClass, const Class_ID& id) const {
    for (ClassDesc* desc : classes_)
        if (desc->SuperClassID() == superClass && desc->ClassID() == id) return desc;
    return nullptr;
}

ClassDesc* FakeHost::findClass(const std::wstring& name, SClass_ID superClass) const {
    for (ClassDesc* desc : classes_) {
        if (desc->SuperClassID() != superClass) continue;
        const MCHAR* internal = desc->InternalName();
        // The internal name may be null, so it is tested before it is compared.
        if (name == desc->ClassName() || (internal && name == internal)) return desc;
    }
    return nullptr;
}

void FakeHost::setProductionRenderer(Renderer* renderer) {
    // Setting the same renderer again must stop here, or it would be deleted and then kept.
    if (productionRenderer_ == renderer) return;
    if (productionRenderer_) productionRenderer_->DeleteThis();
    productionRenderer_ = renderer;
}

}  // namespace quorin::maxhost
