// quorin_maxhost: loads the plug-in module on the stand-in host and runs one command.
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/input_file.h"
#include "common/scene/validate.h"
#include "common/utf8.h"
#include "platform/signals.h"
#include "sdk/maxsdk/units.h"
#include "standin/maxhost/fake_host.h"
#include "standin/maxhost/host_script.h"
#include "standin/maxhost/maxhost_commands.h"
#include "standin/maxhost/plugin_module.h"
#include "standin/maxhost/scene_script.h"

using namespace quorin;
using namespace quorin::maxhost;

namespace {

constexpr char kUsage[] =
    "usage: quorin_maxhost [--plugin FILE] [--scene FILE] COMMAND\n"
    "commands:\n"
    "  classes                                         the plug-in's classes\n"
    "  params renderer|material|area|dome|creation     a class's parameter blocks\n"
    "  requirements                                    the renderer's answers to requirement codes 0 to 8\n"
    "  script FILE... / -e LINE...                     script mode: drive the plug-in's windows (see the README)\n"
    "  swatch SCENE --material NAME --size WxH --save OUT.pfm\n"
    "                                                  the material editor's swatch of a scene's material\n"
    "  create-area corner|center X0,Y0 X1,Y1           drags an area light out in a top viewport\n"
    "  gizmo SCENE --light NAME                        a scene light's viewport gizmo and light state\n"
    "  translate SCENE [--time T] [--out FILE.qsn]     translates the scene script's scene (at T ticks, default\n"
    "                                                  the scene's time) as for a final frame, prints the render\n"
    "                                                  log and the scene statistics, writes the scene file\n"
    "  render SCENE [--frames F,F...] [--param NAME=VALUE]... [--save OUT.pfm]\n"
    "                                                  final frames (default: the scene's current frame) through\n"
    "                                                  the production renderer on a render thread; prints the render\n"
    "                                                  log and saves the last image; at the end the host shuts down\n"
    "  ipr SCENE [--edits FILE] [--until converged|uptodate] [--timeout S] [--save OUT.pfm]\n"
    "                                                  an ActiveShade session of the scene with timed edits\n"
    "  final-during-ipr SCENE [--until ...] [--timeout S] [--save OUT.pfm]\n"
    "                                                  a final render in the middle of a viewport ActiveShade\n"
    "--plugin: the module to load (default: quorin.dlr beside this program; script mode's frame, state and\n"
    "          final need the test module, build/tests/quorin_test.dlr)\n"
    "--scene: a scene script the host loads after the plug-in (see the README)\n";

// quorin.dlr in the folder of this program.
std::string defaultPluginPath() {
    // readlink writes no terminating zero, so the path is built from the returned length. When the
    // link cannot be read, the bare file name is returned, which main then resolves against the
    // working directory.
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "quorin.dlr";
    std::string path(self, size_t(length));
    // Cuts after the last slash and keeps it: "/opt/q/quorin_maxhost" gives "/opt/q/quorin.dlr".
    return path.substr(0, path.rfind('/') + 1) + "quorin.dlr";
}

// An empty path stays empty, and a relative one is returned unchanged if the working directory
// cannot be read. The two parts are only joined; "." and ".." are not resolved.
std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

std::string readScript(const std::string& path) {
    const FileBytes text = readWholeFile(path, {"cannot open the script ", "cannot read the script "});
    return std::string(text.begin(), text.end());
}

// A time in ticks: an integer.
std::optional<TimeValue> parseTime(const std::string& text) {
    // from_chars skips no blanks and takes no plus sign, but does take a minus. The end pointer
    // must reach the end of the text, so "480" and "-480" pass, while "480x", an empty text and a
    // number too large for TimeValue give nullopt.
    TimeValue t = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), t);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return t;
}

// "F,F,...": frame numbers.
std::optional<std::vector<int>> parseFrames(const std::string& text) {
    // Frames keep the order given and may repeat or be negative: "0,5,5" gives three entries. One
    // bad item rejects the whole list.
    std::vector<int> frames;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string::npos ? text.size() : comma;
        int frame = 0;
        const auto result = std::from_chars(text.data() + start, text.data() + end, frame);
        // end == start catches an empty item. For "3," the second round starts at the end of the
        // text, finds no comma and has nothing to parse, so the list is refused.
        if (end == start || result.ec != std::errc() || result.ptr != text.data() + end) return std::nullopt;
        frames.push_back(frame);
        if (comma == std::string::npos) return frames;
        start = comma + 1;
    }
}

// Returns the exit status for main to pass on: 2 for a wrong command line, apart from the 1 of a
// command that failed.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// "x,y" on the construction plane.
Point3 parsePlanePoint(const std::string& text) {
    // Without a comma the first range is empty, so its parse fails, and the second result just
    // copies the first; no pointer is then formed from npos.
    const size_t comma = text.find(',');
    float x = 0, y = 0;
    const auto first = std::from_chars(text.data(), text.data() + (comma == std::string::npos ? 0 : comma), x);
    const auto second =
        comma == std::string::npos ? first : std::from_chars(text.data() + comma + 1, text.data() + text.size(), y);
    // The comma test comes first because the pointer comparison after it needs a real position.
    // from_chars also accepts "inf" and "nan", hence the isfinite tests. "10,-2.5" becomes (10,
    // -2.5, 0).
    if (comma == std::string::npos || first.ec != std::errc() || first.ptr != text.data() + comma ||
        second.ec != std::errc() || second.ptr != text.data() + text.size() || !std::isfinite(x) || !std::isfinite(y))
        throwError("'" + text + "' is not a point x,y");
    return Point3(x, y, 0);
}

// "WxH", each side 1 to 32768.
std::pair<uint32_t, uint32_t> parseSize(const std::string& text) {
    // Parsing into unsigned refuses a minus sign. "640x480" splits at index 3; "640x480x2" fails
    // because the height stops at the second x, short of the end. A zero side such as "0x480"
    // parses, and is left to the range check of checkResolution.
    unsigned width = 0, height = 0;
    const size_t times = text.find('x');
    const char* end = text.data() + text.size();
    const auto w = std::from_chars(text.data(), text.data() + (times == std::string::npos ? 0 : times), width);
    const auto h = times == std::string::npos ? w : std::from_chars(text.data() + times + 1, end, height);
    if (times == std::string::npos || w.ec != std::errc() || w.ptr != text.data() + times || h.ec != std::errc() ||
        h.ptr != end)
        throwError("--size '" + text + "' is not WxH");
    checkResolution(width, height, "--size");
    return {width, height};
}

// The options of ipr; an Error for a malformed one.
IprOptions iprOptions(std::map<std::string, std::string>& options) {
    // Reading an absent option through operator[] adds an empty entry to the map, and an empty
    // path means none. That is harmless here because main has already counted the options.
    IprOptions ipr;
    ipr.editsPath = options["--edits"];
    ipr.savePath = options["--save"];
    // The count test keeps the default "converged"; a plain operator[] read would replace it with
    // an empty string.
    if (options.count("--until")) ipr.until = options["--until"];
    if (ipr.until != "converged" && ipr.until != "uptodate") throwError("--until is converged or uptodate");
    if (options.count("--timeout")) {
        char* stop = nullptr;
        ipr.timeoutS = std::strtod(options["--timeout"].c_str(), &stop);
        // *stop is set when text is left over, as in "10s". Writing the test as !(x > 0) also
        // refuses NaN, and an empty text reads as 0 and fails the same test. The upper limit shuts
        // out infinity.
        if (*stop || !(ipr.timeoutS > 0) || ipr.timeoutS > 86400) throwError("--timeout is a number of seconds");
    }
    return ipr;
}

}  // namespace

int main(int argc, char** argv) {
    // 3ds Max runs on Windows, which has no file-size-limit signal: past the limit (ulimit -f) a
    // write fails there, so here it fails too instead of ending the host.
    quorin::os::ignoreFileSizeLimitSignal();
    // --plugin overrides this default. The path is made absolute only when the module is loaded.
    std::string pluginPath = defaultPluginPath();
    std::string scenePath;
    std::map<std::string, std::string> options;  // the commands' own: --time, --out, --material, ...
    std::vector<std::string> command;
    std::vector<ScriptSource> script;
    std::vector<std::string> params;  // render's --param words
    // Options and command words may come in any order. A valued option takes the next word
    // whatever it looks like, and the last one given wins, whereas --param words add up in order.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = arg == "--plugin" || arg == "--scene" || arg == "--time" || arg == "--out" ||
                            arg == "--material" || arg == "--size" || arg == "--save" || arg == "--light" ||
                            arg == "--frames" || arg == "--edits" || arg == "--until" || arg == "--timeout";
        if (arg == "--param" && i + 1 < argc) {
            params.push_back(argv[++i]);
        } else if (valued && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--plugin") pluginPath = value;
            else if (arg == "--scene") scenePath = value;
            else options[arg] = value;
        } else if (arg == "-e" && i + 1 < argc) {
            script.push_back({"-e", argv[++i]});
        } else if (arg.rfind("--", 0) == 0) {
            // Reached by an unknown option, and also by a known one that is the last word and so
            // lacks its value.
            return usage();
        } else {
            // Words with a single dash land here too, so create-area can take a point such as
            // -10,-5.
            command.push_back(arg);
        }
    }
    // Script mode starts with the word "script" or with any -e line. --plugin and --scene are
    // still allowed, as they are held outside the options map.
    if (!script.empty() || (!command.empty() && command[0] == "script")) {
        if (!options.empty() || (!command.empty() && command[0] != "script")) return usage();
        // The -e lines were collected while parsing, so they run before the files, wherever they
        // stood. Files are read before the host is made, so an unreadable one ends the program
        // without loading the plug-in.
        for (size_t i = 1; i < command.size(); ++i) {
            try {
                script.push_back({command[i], readScript(command[i])});
            } catch (const Error& e) {
                std::fprintf(stderr, "quorin_maxhost: %s\n", e.what());
                return 1;
            }
        }
        if (script.empty()) return usage();
        // The file names are now held in script; cutting the command to one word lets it pass the
        // word count of takes below.
        command = {"script"};
    }
    // A command of that many words, with the options it requires and no others but those it allows.
    const auto takes = [&](const char* name, size_t words, std::initializer_list<const char*> required,
                           std::initializer_list<const char*> allowed = {}) {
        // The word count includes the command's own name, so "params area" has two words.
        if (command.empty() || command[0] != name || command.size() != words) return false;
        size_t given = 0;
        for (const char* option : required) {
            if (!options.count(option)) return false;
            ++given;
        }
        for (const char* option : allowed) given += options.count(option);
        // The counts match only if each option given is a required or an allowed one. For
        // translate with --time and --save, given is 1 but the map holds 2, so it fails. This must
        // run before anything reads the map through operator[], which would add entries.
        return options.size() == given;
    };
    const bool known = takes("classes", 1, {}) || takes("requirements", 1, {}) || takes("params", 2, {}) ||
                       takes("script", 1, {}) || takes("translate", 2, {}, {"--time", "--out"}) ||
                       takes("swatch", 2, {"--material", "--size", "--save"}) ||
                       (takes("create-area", 4, {}) && (command[1] == "corner" || command[1] == "center")) ||
                       takes("gizmo", 2, {"--light"}) || takes("render", 2, {}, {"--frames", "--save"}) ||
                       takes("ipr", 2, {}, {"--edits", "--until", "--timeout", "--save"}) ||
                       takes("final-during-ipr", 2, {}, {"--until", "--timeout", "--save"});
    if (!known || (!params.empty() && command[0] != "render")) return usage();
    std::optional<std::vector<int>> frames;
    // The assignment inside the condition keeps the parsed list and tests it at once; frames stays
    // empty when the option is absent, and the render command then picks the current frame.
    if (options.count("--frames") && !(frames = parseFrames(options["--frames"]))) return usage();
    std::optional<TimeValue> time;
    if (options.count("--time") && !(time = parseTime(options["--time"]))) return usage();
    // The scene of the commands that work on one is their first argument.
    if (command[0] == "translate" || command[0] == "swatch" || command[0] == "gizmo" || command[0] == "render" ||
        command[0] == "ipr" || command[0] == "final-during-ipr") {
        // A scene from --scene as well as one from the command's argument would be ambiguous, so
        // it is refused.
        if (!scenePath.empty()) return usage();
        scenePath = command[1];
    }

    int status = 0;
    try {
        FakeHost host;
        // Declared after the host, so the module is destroyed before it. The host's objects
        // therefore have to be released by hand further down, while the plug-in's code is still
        // loaded.
        PluginModule plugin(absolute(pluginPath));
        // Classes are registered before the scene script and the commands run, since those look
        // them up in the host.
        for (int i = 0; i < plugin.LibNumberClasses(); ++i) host.registerClass(plugin.LibClassDesc(i));
        plugin.LibInitialize();
        // This entry point is optional: the pointer is tested because a module may lack it. It is
        // paired with QuorinTestDetach below.
        if (plugin.QuorinTestAttach) plugin.QuorinTestAttach();
        provideInteractiveRender(host);
        // The inner try covers only the scene and the command, so their Error sets the status and
        // the shutdown below still runs. An Error outside it goes to the outer handler, which
        // returns at once.
        try {
            if (!scenePath.empty()) loadSceneScript(scenePath, host);
            // The chain needs no branch for an unknown command, because takes has let through only
            // those handled here; what is left at the end is translate.
            if (command[0] == "classes") printClasses(plugin);
            else if (command[0] == "params") printParams(host, command[1]);
            else if (command[0] == "script") runHostScript(script, host);
            else if (command[0] == "swatch") {
                // A malformed size is an Error raised here, so it ends with status 1 after a full
                // shutdown, not with the help text.
                const auto [width, height] = parseSize(options["--size"]);
                renderSwatch(host, options["--material"], width, height, options["--save"]);
            } else if (command[0] == "create-area")
                createAreaLight(host, command[1], parsePlanePoint(command[2]), parsePlanePoint(command[3]));
            else if (command[0] == "gizmo") printLightGizmo(host, options["--light"]);
            else if (command[0] == "requirements") printRequirements(host);
            else if (command[0] == "render") {
                const int ticksPerFrame = GetTicksPerFrame();
                // Integer division gives the frame that holds the current time: at 160 ticks a
                // frame, 850 ticks is frame 5. The test guards against dividing by zero.
                if (!frames) frames = std::vector<int>{ticksPerFrame > 0 ? host.GetTime() / ticksPerFrame : 0};
                if (!renderHostFrames(host, *frames, params, options["--save"])) status = 1;
            } else if (command[0] == "ipr") {
                if (!runInteractiveRender(host, iprOptions(options))) status = 1;
            } else if (command[0] == "final-during-ipr") {
                if (!runFinalDuringInteractive(host, iprOptions(options))) status = 1;
            } else if (!translateHostScene(host, time.value_or(host.GetTime()), options["--out"])) status = 1;
        } catch (const Error& e) {
            std::fprintf(stderr, "quorin_maxhost: %s\n", e.what());
            status = 1;
        }
        // Standard output may be buffered, so it is flushed before the host's log goes to stderr;
        // otherwise the two could appear out of order in a shared log.
        std::fflush(stdout);
        for (const LogRecord& record : host.logRecords())
            std::fprintf(stderr, "max log: [%s] %s\n", toUtf8(record.title).c_str(), toUtf8(record.text).c_str());
        // The host says it shuts down, then its objects go before the plug-in, as when it exits.
        host.notifications().broadcast(NOTIFY_SYSTEM_SHUTDOWN);
        // A running interactive session works on the host's scene, so it is ended before
        // releaseObjects takes the scene's objects away.
        endInteractiveRender();
        host.releaseObjects();
        if (plugin.QuorinTestDetach) plugin.QuorinTestDetach();
        plugin.LibShutdown();
    } catch (const Error& e) {
        std::fprintf(stderr, "quorin_maxhost: %s\n", e.what());
        return 1;
    }
    // 0 when the command succeeded, 1 when it threw an Error or reported that its goal was missed.
    return status;
}
