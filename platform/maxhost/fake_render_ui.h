/*
 * Keeps what a renderer or plug-in hands to the host's windows in public vectors, in call order,
 * for the caller to read afterwards. Nothing is displayed and no stored dialog procedure or tab is
 * called here. Texts are copied into strings, while modules, procedures and tabs are kept as the
 * bare values passed in, so they are only as valid as their owners.
 */
#pragma once

// Recording stand-ins of the host's render windows: the render message window, a render
// session's context, the Render Setup window's rollouts and its tabs.

#include <string>
#include <vector>

#include "platform/maxsdk/rendering_api.h"

namespace quorin::maxhost {

class RecordingLogger final : public MaxSDK::RenderingAPI::IRenderingLogger {
public:
    struct Message {
        MessageType type;
        std::wstring text;
        bool once;
    };
    void LogMessage(MessageType type, const MCHAR* message) override { messages.push_back({type, message, false}); }
    // Repeats are not folded: two calls with one text leave two entries, both marked `once`.
    void LogMessageOnce(MessageType type, const MCHAR* message) override { messages.push_back({type, message, true}); }
    std::vector<Message> messages;
};

class FakeSessionContext final : public MaxSDK::RenderingAPI::IRenderSessionContext {
public:
    // The logger is part of the context, so the reference must not be used after the context is
    // gone.
    MaxSDK::RenderingAPI::IRenderingLogger& GetLogger() override { return logger; }
    RecordingLogger logger;
};

class RecordingRendParams final : public IRendParams {
public:
    struct Page {
        HINSTANCE module;
        int dialogId;
        std::wstring title;
        int rollupFlags;
    };
    void AddRollupPage(HINSTANCE module, int dialogId, const MCHAR* title, int rollupFlags) override {
        pages.push_back({module, dialogId, title, rollupFlags});
    }
    std::vector<Page> pages;
};

class RecordingTabbedDialog final : public ITabbedDialog {
public:
    struct Rollout {
        std::wstring title;
        DLGPROC dialogProc;
        Class_ID page;
        ITabDialogPluginTab* tab;
        int controlId, width, bottomMargin;
        DWORD helpId;
        int order, image;
    };
    bool AddRollout(const MCHAR* title, DLGPROC dialogProc, const Class_ID& page, ITabDialogPluginTab* tab,
                    int controlId, int width, int bottomMargin, DWORD helpId, int order, int image) override {
        // The braces fill the fields by position, so this list must keep the order in which
        // Rollout declares them.
        rollouts.push_back({title, dialogProc, page, tab, controlId, width, bottomMargin, helpId, order, image});
        return true;
    }
    std::vector<Rollout> rollouts;
};

}  // namespace quorin::maxhost
