// QuorinInfo: the plug-in's version, About text and box, minimum driver and alert log for
// scripts. Function ids 2 to 4 were never given; 7 to 11 belong to the bug report.
#include "max/ui/about.h"
#include "max/ui/alerts.h"
#include "max/ui/version.h"
#include "platform/maxsdk/function_publishing.h"

namespace quorin::max {

namespace {

enum InfoFunction : FunctionID {
    kVersion = 0,
    kLabel = 1,
    kAbout = 5,
    kShowAbout = 6,
    kMinDriver = 12,
    kAlerts = 13,
};

FPFunctionDef function(FunctionID id, const wchar_t* name, ParamType2 result) {
    return {id, name, 0, result, FP_NO_REDRAW, {}};
}

class QuorinInfoFP final : public FPStaticInterface {
public:
    QuorinInfoFP()
        : FPStaticInterface(Interface_ID(0x6f1c2a4c, 0x3d8b9e19), L"QuorinInfo", 0, nullptr, FP_CORE,
                            {
                                function(kVersion, L"version", TYPE_TSTR_BV),
                                function(kLabel, L"label", TYPE_TSTR_BV),
                                function(kAbout, L"about", TYPE_TSTR_BV),
                                function(kShowAbout, L"showAbout", TYPE_VOID),
                                function(kMinDriver, L"minDriver", TYPE_TSTR_BV),
                                function(kAlerts, L"alerts", TYPE_TSTR_BV),
                            }) {}

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams*) override {
        switch (fid) {
        case kVersion: result = FPValue::String(versionLabel()); break;
        case kLabel: result = FPValue::String(versionLabel()); break;
        case kAbout: result = FPValue::String(aboutText()); break;
        case kShowAbout: showAbout(); break;
        case kMinDriver: result = FPValue::String(kMinimumDriverLabel); break;
        case kAlerts: result = FPValue::String(alertLog()); break;
        default: return FPS_NO_SUCH_FUNCTION;
        }
        return FPS_OK;
    }
};

QuorinInfoFP g_quorinInfo;

}  // namespace

}  // namespace quorin::max
