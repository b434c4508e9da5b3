// The debug road of a final frame: the scene goes to a file, a quorincli child renders it, and
// the image it writes is read back into the host's frame buffer.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/elapsed.h"
#include "common/scene/qsn_writer.h"
#include "common/utf8.h"
#include "ipc/client_texts.h"
#include "max/core/output_folder.h"
#include "max/core/plugin_log.h"
#include "max/render/cli_arguments.h"
#include "max/render/cli_child.h"
#include "max/render/cli_pfm.h"
#include "max/render/image_line_reader.h"
#include "max/render/offline_session.h"
#include "max/report/report_files.h"
#include "max/server/scene_programs.h"
#include "max/server/server_locator.h"
#include "platform/file_writing.h"

namespace quorin::max {

using namespace MaxSDK::RenderingAPI;

// The tests run in order and the first match ends the call: progress, then error, then plain text.
// A line that has the samples marker but no readable numbers falls through to the later tests.
void CliOutputLines::operator()(const std::string& line) {
    if (const size_t at = line.find("(samples "); at != std::string::npos) {
        unsigned first = 0, last = 0;
        if (std::sscanf(line.c_str() + at, "(samples %u..%u)", &first, &last) == 2) {
            // The range is inclusive and counts from 0: "(samples 0..15)" with a target of 64
            // reports 16 of 64. The sum is done in 64 bits so that the largest unsigned value does
            // not wrap to 0.
            const uint64_t done = std::min<uint64_t>(uint64_t(last) + 1, target_);
            context_.GetRenderingProcess().SetRenderingProgress(size_t(done), target_,
                                                                IRenderingProcess::ProgressType::Rendering);
            return;
        }
    }
    if (line.find("ERROR:") != std::string::npos) {
        // A later error line replaces an earlier one. renderViaCli adds the text to its message
        // when the child's exit code means failure.
        lastError_ = stripLogPrefix(line);
        return;
    }
    if (!line.empty()) postMessage(context_, 1, L"quorincli: " + stripLogPrefix(line));
}

namespace {

// The centre pixel as quorincli wrote it and as the host's output bitmap holds it, with the
// exposure control, appended to the child's log.
void appendPixelLine(IRenderSessionContext& context, const RgbImage& image, const std::wstring& logPath) {
    // Opened for appending, because the child's output is already in this log. If it cannot be
    // opened the line is dropped and the render still succeeds.
    std::FILE* log = std::fopen(toUtf8(logPath).c_str(), "a");
    if (!log) return;
    const uint32_t x = image.width / 2, y = image.height / 2;
    const float* own = image.pixel(x, y);
    // The -1 values stay in the log line when the host has no output bitmap to read from.
    BMM_Color_fl host{-1, -1, -1, -1};
    if (Bitmap* bitmap = context.GetRenderSettings().GetRenderTargetBitmap())
        bitmap->GetPixels(int(x), int(y), 1, &host);
    std::wstring tone = L"none";
    if (ToneOperator* op = context.GetRenderSettings().GetToneOperator()) op->GetClassName(tone, false);
    writeLogLine(log,
                 formatString("[quorin.dlr] pixel (%u,%u): quorincli %.5f %.5f %.5f -> Max bitmap %.5f %.5f %.5f a "
                              "%.3f; tone operator: %s",
                              x, y, own[0], own[1], own[2], host.r, host.g, host.b, host.a, toUtf8(tone).c_str()));
    std::fclose(log);
}

}  // namespace

// Works in a fixed order: write the scene, find the program, run it to its end, then read its
// image and pass it on. Each early return has posted its reason first; an exception is reported by
// RenderOfflineFrame.
bool QuorinOfflineSession::renderViaCli(TimeValue t) {
    // The scene, image and log files of a frame share this base path and differ in their
    // extension. The child gets the same base for its output, which is how the image is found
    // afterwards.
    const std::wstring base = sessionBasePath(int(scene_.frame));
    if (!createOutputFolder(outputFolder())) {
        postMessage(context_, 3, L"cannot create the output folder " + outputFolder());
        return false;
    }
    const std::wstring qsnPath = base + L".qsn";
    const std::wstring pfmPath = base + L".pfm";
    const std::wstring logPath = base + L".log";
    noteSessionFile(logPath);
    // An image left from an earlier render must never be taken for this one.
    os::removeFile(toUtf8(pfmPath));
    writeSceneFile(toUtf8(qsnPath), scene_);
    postMessage(context_, 1, L"wrote " + qsnPath);

    const ProgramPath cliPath = cliPathToRun(settings_);
    // A refused path only causes a warning; the search goes on with the path that cliPathToRun
    // returned.
    if (!cliPath.refused.empty()) postMessageOnce(context_, 2, sceneProgramWarning(L"cli_path", cliPath.refused));
    const ServerLocation cli = findCliExecutable(cliPath.path);
    if (cli.path.empty()) {
        std::wstring text =
            L"quorincli not found (set the renderer parameter cli_path or the QUORIN_CLI environment variable). Tried:";
        for (const std::wstring& tried : cli.tried) text += L"\n  " + tried;
        postMessage(context_, 3, text);
        return false;
    }

    // The child gets an argument vector; the text shows it as one command line.
    std::vector<std::wstring> arguments = {L"render", qsnPath, L"--gpu", L"auto", L"--out", base, L"--log-passes"};
    // This text is only for the message window. It must be kept in step with the argument vector
    // by hand, since the child never sees it.
    std::wstring shown = L"render " + ipc::quoteCommandLineArg(qsnPath) + L" --gpu auto --out " +
                         ipc::quoteCommandLineArg(base) + L" --log-passes";
    if (!settings_.cli_extra_args.empty()) {
        std::vector<std::wstring> dropped;
        // An output option among the extra arguments is taken out, because the image is read from
        // pfmPath and would not be found if the child wrote it elsewhere.
        const std::vector<std::wstring> extras =
            withoutOutputOption(splitCommandLine(settings_.cli_extra_args), dropped);
        arguments.insert(arguments.end(), extras.begin(), extras.end());
        // With nothing dropped the user's text is shown as typed; otherwise it is put together
        // again from the arguments that remain.
        if (dropped.empty()) {
            shown += L" " + settings_.cli_extra_args;
        } else {
            std::wstring ignored;
            for (const std::wstring& argument : dropped)
                ignored += (ignored.empty() ? L"" : L" ") + ipc::quoteCommandLineArg(argument);
            postMessage(context_, 2, L"cli_extra_args: " + ignored + L" ignored: the frame's files go to " + base);
            for (const std::wstring& argument : extras) shown += L" " + ipc::quoteCommandLineArg(argument);
        }
    }
    postMessage(context_, 1, L"running " + cli.path + L" (" + cli.source + L") " + shown + L"; log: " + logPath);

    const uint32_t target = scene_.settings.samples;
    // Must stay alive until the child has ended: the hook holds a reference to it, and its last
    // error is read after the run.
    CliOutputLines lines(context_, target);
    IRenderingProcess& process = context_.GetRenderingProcess();
    ChildProcessHooks hooks;
    // The host's abort request is what stops the child; the hook only passes the answer on.
    hooks.cancel = [&process] { return process.HasAbortBeenRequested(); };
    hooks.line = [&lines](const std::string& line) { lines(line); };

    process.SetRenderingProgressTitle(L"Quorin: rendering with quorincli");
    process.SetRenderingProgress(0, target, IRenderingProcess::ProgressType::Rendering);
    process.RenderingStarted();
    const auto start = std::chrono::steady_clock::now();
    // Returns when the child has ended or could not be run. RenderingFinished follows directly,
    // before any result is tested, so the early returns below need no clean-up.
    const ChildProcessResult result = runChildProcess(cli.path, arguments, logPath, hooks);
    process.RenderingFinished();
    process.SetRenderingProgressTitle(L"");

    // The status comes before the exit code: 1 means the child could not be run and 2 that it was
    // cancelled. The exit code is looked at only after both are ruled out.
    if (result.status == 1) {
        postMessage(context_, 3, L"cannot run quorincli: " + result.error);
        return false;
    }
    if (result.status == 2) {
        postMessage(context_, 1, L"render cancelled: quorincli (pid " + std::to_wstring(result.pid) + L") terminated.");
        return false;
    }
    // Exit code 2 is a warning and not a failure: the image exists and is still shown. Any other
    // code but 0 ends the frame.
    if (result.exitCode == 2) {
        postMessage(context_, 2, L"quorincli reported non-finite pixels (shown black). Log: " + logPath);
    } else if (result.exitCode != 0) {
        std::wstring text = L"quorincli failed (exit code " + std::to_wstring(result.exitCode) + L")";
        if (!lines.lastError().empty()) text += L": " + lines.lastError();
        postMessage(context_, 3, text + L". Log: " + logPath);
        return false;
    }

    const IPoint2 size = context_.GetCamera().GetResolution();
    RgbImage image;
    std::wstring error;
    // The camera's resolution is the expected size; a negative side is passed as 0.
    if (!readCliPfm(pfmPath, std::max(size.x, 0), std::max(size.y, 0), image, error)) {
        postMessage(context_, 3, L"cannot read the quorincli image: " + error);
        return false;
    }
    ImageLineReader reader(image, context_.GetCamera().GetRegion());
    IFrameBufferProcessor* frameBuffer = context_.GetMainFrameBufferProcessor();
    // A missing frame buffer counts as a rejection here, since a final frame that reaches nobody
    // has failed.
    if (!frameBuffer || !frameBuffer->ProcessFrameBuffer(true, t, reader)) {
        postMessage(context_, 3, L"Max's frame buffer processor rejected the image.");
        return false;
    }
    context_.UpdateBitmapDisplay();
    // Comes after the image has gone through the frame buffer, because it reads the host's bitmap
    // to compare the two values.
    appendPixelLine(context_, image, logPath);
    // The time counts from the child's start, so it includes reading the image and handing it over
    // but not the writing of the scene file.
    postMessage(context_, 1,
                toWide(formatString("frame done in %.2f s (quorincli round trip); image %s", msSince(start) / 1000.0,
                                    toUtf8(pfmPath).c_str())));
    return true;
}

}  // namespace quorin::max
