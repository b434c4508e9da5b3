/*
 * Turns the words of one scene-script statement into calls on the fake host, its colour pipeline
 * or the ui layer. words[0] is the statement's own name, so arguments start at words[1] and the
 * expected counts include it. The helpers at the top parse numbers, switches, name=value pairs and
 * matrices, and throw with the offending text when a word does not fit. The conversion and
 * viewing-pipeline statements fill a whole spec before handing it over, so a bad setting leaves
 * the pipeline as it was.
 */
#include "platform/maxhost/window_statements.h"

#include <charconv>
#include <cmath>

#include "common/error.h"
#include "ipc/system.h"
#include "platform/ui/window.h"

namespace quorin::maxhost {

namespace {

template <typename Number>
Number parseNumber(const std::string& word, const char* what) {
    Number value{};
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word has to be used up, so "12px" is refused, and so is "1.5" where an int is
    // wanted. Overflow comes back in ec, while the words inf and nan parse as floats and are
    // caught by isfinite.
    if (result.ec != std::errc() || result.ptr != word.data() + word.size() || !std::isfinite(double(value)))
        throwError(std::string(what) + " '" + word + "' is not a number");
    return value;
}

bool parseSwitch(const std::string& word, const char* what) {
    if (word == "1" || word == "on" || word == "true") return true;
    if (word == "0" || word == "off" || word == "false") return false;
    // Matching is exact, so "On" ends here too.
    throwError(std::string(what) + " '" + word + "' is not 1, 0, on or off");
}

void expectCount(const ScriptWords& words, size_t count, const char* form) {
    if (words.size() != count) throwError(std::string("expected: ") + form);
}

// name=value pairs after the first `from` words.
std::vector<std::pair<std::string, std::string>> namedValues(const ScriptWords& words, size_t from) {
    std::vector<std::pair<std::string, std::string>> values;
    for (size_t i = from; i < words.size(); ++i) {
        // Only the first '=' splits, so a value may contain more of them. "gamma=" gives an empty
        // value, but "=2.2" has no name and is refused.
        const size_t equals = words[i].find('=');
        if (equals == std::string::npos || equals == 0) throwError("expected name=value, not '" + words[i] + "'");
        values.emplace_back(words[i].substr(0, equals), words[i].substr(equals + 1));
    }
    return values;
}

Matrix3x3 parseMatrix(const std::string& text) {
    Matrix3x3 matrix{};
    size_t start = 0;
    for (size_t i = 0; i < 9; ++i) {
        const size_t comma = text.find(',', start);
        // Entries 0 to 7 need a comma after them and entry 8 must have none. "1,0,0" fails at i =
        // 2, where no comma follows; a tenth number fails at i = 8, where one does.
        if ((i < 8) == (comma == std::string::npos)) throwError("a matrix is nine numbers a,b,c,d,e,f,g,h,i");
        // For the last entry comma is npos, and substr cuts the huge length down to the end of the
        // text.
        matrix[i] = parseNumber<float>(text.substr(start, comma - start), "matrix entry");
        start = comma + 1;
    }
    return matrix;
}

}  // namespace

void renderOutputStatement(const ScriptWords& words, FakeHost& host) {
    if (words.size() != 3 && words.size() != 4) throwError("expected: render_output <width> <height> [file]");
    host.setRenderOutput(parseNumber<int>(words[1], "width"), parseNumber<int>(words[2], "height"),
                         words.size() == 4 ? ipc::toWide(words[3]) : std::wstring());
}

void screenStatement(const ScriptWords& words, FakeHost&) {
    expectCount(words, 3, "screen <width> <height>");
    const int width = parseNumber<int>(words[1], "width"), height = parseNumber<int>(words[2], "height");
    if (width < 1 || height < 1) throwError("a screen has at least 1 x 1 pixels");
    ui::setScreenSize({width, height});
}

void mainWindowStatement(const ScriptWords& words, FakeHost& host) {
    expectCount(words, 2, "main_window shown|hidden");
    if (words[1] != "shown" && words[1] != "hidden") throwError("expected: main_window shown|hidden");
    // The window has to exist before its handle can be shown or hidden; the word was checked first
    // so that a wrong one creates nothing.
    host.createMainWindow();
    ui::showWindow(host.GetMAXHWnd(), words[1] == "shown" ? ui::SW_SHOWNORMAL : ui::SW_HIDE);
}

void netServerStatement(const ScriptWords& words, FakeHost& host) {
    expectCount(words, 2, "net_server 1|0");
    host.setNetServer(parseSwitch(words[1], "net_server"));
}

void quietModeStatement(const ScriptWords& words, FakeHost& host) {
    expectCount(words, 2, "quiet_mode 1|0");
    host.setQuietMode(parseSwitch(words[1], "quiet_mode"));
}

void colourManagementStatement(const ScriptWords& words, FakeHost& host) {
    if (words.size() < 2) throwError("expected: colour_management on|off [rendering_space=..] [ocio_config=..] ...");
    FakeColourPipeline& colour = host.colourPipeline();
    // Takes effect at once, as do the settings below in the order written, so those ahead of a
    // refused one stay applied.
    colour.setManaged(parseSwitch(words[1], "colour_management"));
    for (const auto& [name, value] : namedValues(words, 2)) {
        if (name == "rendering_space") colour.setRenderingSpace(ipc::toWide(value));
        else if (name == "parameter_space") colour.setParameterSpace(ipc::toWide(value));
        else if (name == "ocio_config") colour.setConfigPath(ipc::toWide(value));
        else if (name == "default_gamma") colour.setDefaultGamma(parseNumber<float>(value, "default_gamma"));
        else throwError("colour_management has no setting '" + name + "'");
    }
}

void colourConversionStatement(const ScriptWords& words, FakeHost& host) {
    if (words.size() < 4) throwError("expected: colour_conversion <from> <to> matrix=a,b,c,d,e,f,g,h,i [curve=square]");
    ColourConversionSpec spec;
    // Remembers that a matrix was given, since the spec's contents alone would not tell.
    bool hasMatrix = false;
    for (const auto& [name, value] : namedValues(words, 3)) {
        if (name == "matrix") {
            spec.matrix = parseMatrix(value);
            hasMatrix = true;
        } else if (name == "curve" && (value == "square" || value == "none")) {
            spec.squared = value == "square";
        } else {
            // A known name with a wrong value, such as curve=cube, also ends up here, hence both
            // in the message.
            throwError("colour_conversion has no setting '" + name + "=" + value + "'");
        }
    }
    if (!hasMatrix) throwError("colour_conversion needs matrix=a,b,c,d,e,f,g,h,i");
    host.colourPipeline().setConversion(ipc::toWide(words[1]), ipc::toWide(words[2]), spec);
}

void viewingPipelineStatement(const ScriptWords& words, FakeHost& host) {
    // Only "none" on its own removes the pipeline; followed by settings it goes to namedValues,
    // which refuses it for lacking '='.
    if (words.size() == 2 && words[1] == "none") {
        host.colourPipeline().setViewingPipeline(std::nullopt);
        return;
    }
    ViewingPipelineSpec spec;
    for (const auto& [name, value] : namedValues(words, 1)) {
        if (name == "gamma") spec.gamma = parseNumber<float>(value, "gamma");
        else if (name == "matrix") spec.matrix = parseMatrix(value);
        else if (name == "converter") spec.hasConverter = parseSwitch(value, "converter");
        else throwError("viewing_pipeline has no setting '" + name + "'");
    }
    // Stands after the loop so that it sees the final gamma, whether given or left at its default.
    if (!(spec.gamma > 0)) throwError("a viewing pipeline's gamma is above 0");
    host.colourPipeline().setViewingPipeline(spec);
}

}  // namespace quorin::maxhost
