/*
 * Composes the About text from the version, driver and path helpers and shows it in a message box.
 * showAbout asks aboutText for the text each time it opens, so the box and any other caller of
 * aboutText get the same wording.
 */
#include "max/ui/about.h"

#include "max/core/output_folder.h"
#include "max/core/paths.h"
#include "max/core/version.h"
#include "max/report/bug_report.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/ui/dialogs.h"

namespace quorin::max {

std::wstring aboutText() {
    std::wstring text = L"Quorin Render " + versionLabel() + L" for 3ds Max 2027\n";
    text += L"Build date: 2026-12-14\n";
    // The label is wrapped in a wstring because two plain wide literals cannot be joined with +.
    text += L"NVIDIA RTX GPU required, driver " + std::wstring(kMinimumDriverLabel) + L" or newer.\n\n";
    text += L"quorin.dlr: " + dlrPath() + L"\n";
    text += L"Logs: " + outputFolder() + L"\nBug reports: " + bugReportFolder() + L"\n\n";
    text +=
        L"Third-party software: Intel Open Image Denoise (Apache-2.0), oneTBB (Apache-2.0), "
        L"OpenColorIO (BSD-3-Clause) and its dependencies, tinyexr (BSD-3-Clause) and miniz (MIT); "
        L"the GNU C and C++ runtime libraries (notice: GCC-RUNTIME-LIBRARY-EXCEPTION); "
        L"the installer is built with CMake's CPack. "
        L"Their licences and notices are in the \"Contents/licenses\" folder of the installed product.";
    return text;
}

void showAbout() {
    Interface* core = GetCOREInterface();
    // Without a core interface the box opens with no owner window.
    ui::messageBox(core ? core->GetMAXHWnd() : nullptr, aboutText(), L"About Quorin Render",
                   ui::MB_OK | ui::MB_ICONINFORMATION);
}

}  // namespace quorin::max
