#include "standin/maxhost/colour_statements.h"

#include <algorithm>

#include "common/error.h"
#include "common/utf8.h"
#include "standin/maxhost/script_options.h"

namespace quorin::maxhost {

namespace {

// matrix=a,b,c,d,e,f,g,h,i (rows first); the identity when not given.
std::optional<Matrix3x3> matrixOption(ScriptOptions& options) {
    const std::vector<float> values = options.numbers("matrix", 9);
    if (values.empty()) return std::nullopt;
    Matrix3x3 matrix;
    std::copy(values.begin(), values.end(), matrix.begin());
    return matrix;
}

}  // namespace

// colour_management [off] [rendering_space=NAME] [parameter_space=NAME] [ocio_config=FILE]
//   [default_gamma=G]: the configuration in use, in place of the one before
void colourManagementStatement(const ScriptWords& words, FakeHost& host) {
    ScriptOptions options(words, 1);
    FakeColourPipeline& pipeline = host.colourPipeline();
    pipeline.configured = true;
    pipeline.managed = !options.flag("off");
    pipeline.renderingSpace = toWide(options.text("rendering_space").value_or(""));
    pipeline.parameterSpace = toWide(options.text("parameter_space").value_or(""));
    pipeline.configPath = toWide(options.text("ocio_config").value_or(""));
    pipeline.defaultGamma = options.number("default_gamma", pipeline.defaultGamma);
    options.finish();
}

// colour_conversion FROM TO matrix=a,...,i [curve=square]: the host's conversion between two
// named colour spaces (the configuration's own converter goes from the parameter space to the
// rendering space)
void colourConversionStatement(const ScriptWords& words, FakeHost& host) {
    if (words.size() < 3) throwError("expected: colour_conversion <from> <to> matrix=a,b,c,d,e,f,g,h,i [curve=square]");
    ScriptOptions options(words, 3);
    ColourConversionSpec spec;
    const std::optional<Matrix3x3> matrix = matrixOption(options);
    if (!matrix) throwError("colour_conversion needs matrix=a,b,c,d,e,f,g,h,i");
    spec.matrix = *matrix;
    const std::string curve = options.text("curve").value_or("none");
    if (curve != "none" && curve != "square") throwError("option curve: '" + curve + "' is not none or square");
    spec.squared = curve == "square";
    options.finish();
    host.colourPipeline().conversions[{toWide(words[1]), toWide(words[2])}] = spec;
}

// colour_file_rule ENDING SPACE: the OCIO configuration's file rule for names ending so
void colourFileRuleStatement(const ScriptWords& words, FakeHost& host) {
    if (words.size() != 3) throwError("expected: colour_file_rule <file-name ending> <colour space>");
    host.colourPipeline().fileRules.emplace_back(toWide(words[1]), toWide(words[2]));
}

// viewing_pipeline [gamma=G] [matrix=a,...,i] [converter=0] | viewing_pipeline none: the
// frame buffer's viewing pipeline
void viewingPipelineStatement(const ScriptWords& words, FakeHost& host) {
    ScriptOptions options(words, 1);
    if (options.flag("none")) {
        options.finish();
        host.colourPipeline().viewingPipeline.reset();
        return;
    }
    ViewingPipelineSpec spec;
    spec.gamma = options.number("gamma", spec.gamma);
    spec.matrix = matrixOption(options).value_or(spec.matrix);
    spec.hasConverter = options.boolean("converter", spec.hasConverter);
    options.finish();
    if (!(spec.gamma > 0)) throwError("a viewing pipeline's gamma is above 0");
    host.colourPipeline().viewingPipeline = spec;
}

}  // namespace quorin::maxhost
