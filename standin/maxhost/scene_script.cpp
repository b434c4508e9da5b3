/*
 * Turns script text into changes of a FakeHost. loadSceneScript reads a file and hands its text to
 * runSceneScript, which cuts it into lines, splits a line into words and looks the first word up
 * in a table of statement functions; runSceneStatement enters at that lookup with words already
 * split. A handler reports trouble by throwing an Error, to which runSceneScript adds the script
 * name and line. Statements act on the host as they run, so they depend on what earlier lines set
 * up, and an error does not undo the lines before it. The renderer, material and light handlers
 * live here and share createObject and setParams.
 */
#include "standin/maxhost/scene_script.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <utility>

#include "common/error.h"
#include "common/input_file.h"
#include "common/utf8.h"
#include "sdk/maxsdk/mtl.h"
#include "sdk/maxsdk/param_block.h"
#include "standin/maxhost/colour_statements.h"
#include "standin/maxhost/param_text.h"
#include "standin/maxhost/scene_statements.h"
#include "standin/maxhost/window_statements.h"

namespace quorin::maxhost {

namespace {

using Words = std::vector<std::string>;
using Statement = std::function<void(const Words&, FakeHost&)>;

// `count` includes the statement's own name, since words[0] is still in the list: "time 4800"
// counts as 2.
void expectWords(const Words& words, size_t count, const char* form) {
    if (words.size() != count) throwError(std::string("expected: ") + form);
}

// Decimal only. The pointer check demands that the whole word was used, so "12x" and "0x10" are
// refused, as are an empty word, a leading plus sign and a value too large for int.
int parseInt(const std::string& word, const char* what) {
    int value = 0;
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    if (result.ec != std::errc() || result.ptr != word.data() + word.size())
        throwError(std::string(what) + " '" + word + "' is not an integer");
    return value;
}

// Finds the parameter named `name` in the object's blocks.
std::pair<IParamBlock2*, const ParamDef*> findParam(Animatable& object, const std::wstring& name) {
    // Blocks are searched in the object's own order and the first with a match wins, so a name
    // that two blocks share reaches the earlier one. A pair of nulls means no block has it;
    // callers must test the block before using the definition.
    for (int i = 0; i < object.NumParamBlocks(); ++i) {
        IParamBlock2* block = object.GetParamBlock(i);
        if (!block) continue;
        const int index = block->GetDesc()->NameToIndex(name.c_str());
        if (index >= 0) return {block, &block->GetDesc()->GetParamDefByIndex(index)};
    }
    return {nullptr, nullptr};
}

// Splits a name=value word.
std::pair<std::string, std::string_view> nameAndValue(const std::string& word) {
    // The first equals sign divides the word, so a value may contain more of them: "file=a=b"
    // gives the name "file" and the value "a=b". An empty value passes; an empty name does not.
    const size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0) throwError("expected name=value, not '" + word + "'");
    // The name is a copy, but the value is a view into `word`, so it must not be used after that
    // string is gone.
    return {word.substr(0, equals), std::string_view(word).substr(equals + 1)};
}

// Sets the name=value words from `first` on in the object's blocks.
void setParams(Animatable& object, const Words& words, size_t first, const std::string& what, const FakeHost& host) {
    // Values are set one at a time in script order; when a word fails, the ones before it stay
    // set.
    for (size_t next = first; next < words.size(); ++next) {
        const auto [name, value] = nameAndValue(words[next]);
        const auto [block, def] = findParam(object, toWide(name));
        if (!block) throwError(what + " has no parameter '" + name + "'");
        setParamFromText(*block, *def, value, host.scene());
    }
}

// A new object of the class, made as the user makes one. With `loaded`, as when a scene file is
// read: the host builds the object's automatic blocks with their defaults, gives them the file's
// values (the name=value words from `first` on) and only then hands them over, so the object
// hears of no parameter change (values read from a file are no edit); a value for a parameter
// of no such block is set after the handover.
ReferenceMaker* createObject(ClassDesc* desc, bool loaded, const std::string& className, const Words& words,
                             size_t first, const std::string& what, const FakeHost& host) {
    // Create's argument tells the class whether the object is being loaded. The cast also turns a
    // null result into null, so one test covers no object and an object of the wrong kind.
    auto* object = dynamic_cast<ReferenceMaker*>(desc->Create(loaded ? TRUE : FALSE));
    if (!object) throwError("the class '" + className + "' made no object");
    auto* desc2 = dynamic_cast<ClassDesc2*>(desc);
    if (!loaded || !desc2) return object;
    // Blocks made here but not yet given to the object, with the reference number they will take.
    // Whatever is in this list when something throws is deleted by the catch below.
    std::vector<std::pair<int, IParamBlock2*>> blocks;
    try {
        for (int i = 0; i < desc2->NumParamBlockDescs(); ++i) {
            ParamBlockDesc2* blockDesc = desc2->GetParamBlockDesc(i);
            // Class parameter blocks belong to the class and not to one object, so they are left
            // out, as are blocks the object is expected to build itself.
            if (!(blockDesc->Flags() & P_AUTO_CONSTRUCT) || (blockDesc->Flags() & P_CLASS_PARAMS)) continue;
            blocks.emplace_back(blockDesc->RefNo(), CreateParameterBlock2(blockDesc, object));
        }
        // Collects the words no automatic block can take. The leading words are copied too, so
        // that `first` is the right start index in this list as well: for "renderer Quorin loaded
        // spp=64" it begins with three words, and an unowned spp=64 would land at index 3. The min
        // keeps the copy within the list.
        Words later(words.begin(), words.begin() + std::ptrdiff_t(std::min(first, words.size())));
        for (size_t next = first; next < words.size(); ++next) {
            const auto [name, value] = nameAndValue(words[next]);
            const std::wstring wideName = toWide(name);
            const auto owner = std::find_if(blocks.begin(), blocks.end(), [&](const auto& entry) {
                return entry.second->GetDesc()->NameToIndex(wideName.c_str()) >= 0;
            });
            if (owner == blocks.end()) {
                later.push_back(words[next]);
                continue;
            }
            IParamBlock2& block = *owner->second;
            setParamFromText(block, block.GetDesc()->GetParamDefByIndex(block.GetDesc()->NameToIndex(wideName.c_str())),
                             value, host.scene());
        }
        // The exchange empties `blocks` before the first handover, so that an error thrown later,
        // for instance by setParams, does not make the catch delete blocks the object already
        // refers to.
        for (auto& [ref, block] : std::exchange(blocks, {})) object->ReplaceReference(ref, block);
        // Runs after the handover because findParam looks through the object's own blocks, which
        // now include those just given to it. A name found nowhere is reported here.
        setParams(*object, later, first, what, host);
    } catch (...) {
        for (auto& [ref, block] : blocks) block->DeleteThis();  // never handed over
        object->DeleteThis();
        throw;
    }
    return object;
}

// renderer <class> [loaded] [name=value ...]
void rendererStatement(const Words& words, FakeHost& host) {
    if (words.size() < 2) throwError("expected: renderer <class> [loaded] [name=value ...]");
    ClassDesc* desc = host.findClass(toWide(words[1]), RENDERER_CLASS_ID);
    if (!desc) throwError("no renderer class '" + words[1] + "'");
    // The word counts only straight after the class name. Further on it is taken for a parameter
    // and refused for lacking an equals sign.
    const bool loaded = words.size() > 2 && words[2] == "loaded";
    ReferenceMaker* object =
        createObject(desc, loaded, words[1], words, loaded ? 3 : 2, "the renderer '" + words[1] + "'", host);
    auto* renderer = dynamic_cast<Renderer*>(object);
    if (!renderer) {
        // The host has not seen the object yet, so it has to be deleted here.
        object->DeleteThis();
        throwError("the class '" + words[1] + "' made no renderer");
    }
    host.setProductionRenderer(renderer);
    // Without `loaded` the values are set on a renderer the host already holds, so they arrive as
    // edits and a failure here must not delete it.
    if (!loaded) setParams(*renderer, words, 2, "the renderer '" + words[1] + "'", host);
}

// material|light <class> <name> [loaded] [name=value ...]: a scene object the host keeps by name.
Statement sceneObjectStatement(const char* statement, SClass_ID superClass) {
    // The closure keeps the `statement` pointer, not a copy of the text, and lives in the static
    // table; the text must last as long, as a string literal does.
    return [statement, superClass](const Words& words, FakeHost& host) {
        if (words.size() < 3)
            throwError(std::string("expected: ") + statement + " <class> <name> [loaded] [name=value ...]");
        ClassDesc* desc = host.findClass(toWide(words[1]), superClass);
        if (!desc) throwError(std::string("no ") + statement + " class '" + words[1] + "'");
        const bool loaded = words.size() > 3 && words[3] == "loaded";
        ReferenceMaker* made = createObject(desc, loaded, words[1], words, loaded ? 4 : 3,
                                            std::string("the ") + statement + " '" + words[2] + "'", host);
        // The scene takes reference targets, a narrower type than the ReferenceMaker that
        // createObject returns.
        auto* object = dynamic_cast<ReferenceTarget*>(made);
        if (!object) {
            made->DeleteThis();
            throwError("the class '" + words[1] + "' made no scene object");
        }
        // Materials and maps carry a name of their own, so it is set to match; other objects are
        // known just by the key given to addObject.
        if (auto* material = dynamic_cast<MtlBase*>(object)) material->SetName(toWide(words[2]));
        try {
            // Here the values go in before the scene gets the object, unlike with the renderer, so
            // a bad value leaves no half-set object in the scene.
            if (!loaded) setParams(*object, words, 3, std::string("the ") + statement + " '" + words[2] + "'", host);
        } catch (...) {
            object->DeleteThis();  // never handed to the scene
            throw;
        }
        host.scene().addObject(words[2], object);
    };
}

// Built on the first call and shared afterwards. Names are matched exactly, including case. A new
// statement needs an entry here and a handler with the Statement signature.
const std::map<std::string, Statement>& statements() {
    static const std::map<std::string, Statement> table = {
        {"scene_file",
         [](const Words& w, FakeHost& host) {
             expectWords(w, 2, "scene_file <name>");
             host.setFileName(toWide(w[1]));
         }},
        {"time",
         [](const Words& w, FakeHost& host) {
             expectWords(w, 2, "time <ticks>");
             host.setTime(parseInt(w[1], "time"));
         }},
        {"directory",
         [](const Words& w, FakeHost& host) {
             expectWords(w, 3, "directory <number> <folder>");
             host.setDir(parseInt(w[1], "directory number"), toWide(w[2]));
         }},
        {"renderer", rendererStatement},
        {"units", unitsStatement},
        {"frame_rate", frameRateStatement},
        {"output", outputStatement},
        {"camera", cameraStatement},
        {"viewport", viewportStatement},
        {"mesh", meshStatement},
        {"node", nodeStatement},
        {"colour_management", colourManagementStatement},
        {"colour_conversion", colourConversionStatement},
        {"colour_file_rule", colourFileRuleStatement},
        {"viewing_pipeline", viewingPipelineStatement},
        {"foreign_material", foreignMaterialStatement},
        {"multi_material", multiMaterialStatement},
        {"foreign_map", foreignMapStatement},
        {"bitmap", bitmapStatement},
        {"normal_bump", normalBumpStatement},
        {"foreign_light", foreignLightStatement},
        {"environment_map", environmentMapStatement},
        {"material", sceneObjectStatement("material", MATERIAL_CLASS_ID)},
        {"light", sceneObjectStatement("light", LIGHT_CLASS_ID)},
        {"screen", screenStatement},
        {"main_window", mainWindowStatement},
        {"net_server", netServerStatement},
        {"quiet_mode", quietModeStatement},
    };
    return table;
}

}  // namespace

// Lets other source files reach setParams, which the unnamed namespace hides from them.
void setObjectParams(Animatable& object, const std::vector<std::string>& words, size_t first, const std::string& what,
                     const FakeHost& host) {
    setParams(object, words, first, what, host);
}

// `inWord` is kept apart from whether `word` has characters, so that "" yields an empty word while
// a run of blanks yields none. Quotes may open in the middle of a word: key="a b" becomes the
// single word key=a b.
std::vector<std::string> splitScriptWords(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord) words.push_back(std::move(word));
            // The string may just have been moved from, which leaves its content unspecified, so
            // it is cleared before reuse.
            word.clear();
            inWord = false;
        } else if (c == '#' && !inWord) {
            // A # starts a comment just at the beginning of a word; in a#b or inside quotes it is
            // an ordinary character.
            break;
        } else if (c == '"') {
            inWord = true;
            // Steps past the opening quote and stops on the closing one, which the outer loop's
            // increment then skips. Text after the closing quote continues the same word.
            for (++i;; ++i) {
                if (i >= line.size()) throwError("unterminated quote");
                if (line[i] == '"') break;
                // A backslash is dropped only before a quote or another backslash, so "C:\maps"
                // keeps its own. In "C:\maps\" the last one escapes the closing quote and the line
                // fails as unterminated; it has to be written "C:\maps\\".
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
                word += line[i];
            }
        } else {
            inWord = true;
            word += c;
        }
    }
    // The end of the line, or a comment, closes the last word as a blank would.
    if (inWord) words.push_back(std::move(word));
    return words;
}

// Blank lines are passed on too, which keeps the numbers true to the text. A final line feed
// starts no further line: "a\nb\n" makes two calls, and empty text makes none.
void forEachScriptLine(std::string_view text, const std::function<void(size_t number, std::string_view line)>& line) {
    for (size_t number = 1; !text.empty(); ++number) {
        const size_t feed = text.find('\n');
        // Without a line feed `feed` is npos, and substr then takes all that remains.
        line(number, text.substr(0, feed));
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    }
}

void runSceneScript(std::string_view text, const std::string& name, FakeHost& host) {
    forEachScriptLine(text, [&](size_t lineNumber, std::string_view line) {
        try {
            const Words words = splitScriptWords(line);
            // Leaves the lambda for this line and not the run; blank lines and pure comments end
            // up here.
            if (words.empty()) return;
            const auto statement = statements().find(words[0]);
            if (statement == statements().end()) throwError("unknown statement '" + words[0] + "'");
            statement->second(words, host);
        } catch (const Error& e) {
            // Rethrowing from the callback also ends the loop over the lines. Exceptions other
            // than Error pass through without a position.
            throwError(name + ":" + std::to_string(lineNumber) + ": " + e.what());
        }
    });
}

// There is no script position to add, so errors come out as the handler wrote them. An empty list
// makes at() throw std::out_of_range instead of an Error.
void runSceneStatement(const std::vector<std::string>& words, FakeHost& host) {
    const auto statement = statements().find(words.at(0));
    if (statement == statements().end()) throwError("unknown statement '" + words[0] + "'");
    statement->second(words, host);
}

void loadSceneScript(const std::string& path, FakeHost& host) {
    const FileBytes text = readWholeFile(path, {"cannot open the scene script ", "cannot read the scene script "});
    // The path doubles as the script's name in error messages. The temporary string lasts until
    // the run returns, so the line views into it stay valid.
    runSceneScript(std::string(text.begin(), text.end()), path, host);
}

}  // namespace quorin::maxhost
