#pragma once

// The options of a scene-script statement: name=value words and bare flag words after the
// statement's fixed words, read by name; whatever the statement does not read is an error.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sdk/maxsdk/max_types.h"

namespace quorin::maxhost {

class ScriptOptions {
public:
    // The words from `first` on; an Error for a repeated name.
    ScriptOptions(const std::vector<std::string>& words, size_t first);

    // True when the bare word was given.
    bool flag(const std::string& name);
    // The value of name=value, if given.
    std::optional<std::string> text(const std::string& name);
    float number(const std::string& name, float fallback);
    int integer(const std::string& name, int fallback);
    // A value that must be 0, 1, true or false.
    bool boolean(const std::string& name, bool fallback);
    // A comma-separated list (empty when not given); `count`, when not 0, is the exact length
    // and `multipleOf` a number the length must divide by.
    std::vector<float> numbers(const std::string& name, size_t count = 0, size_t multipleOf = 1);
    std::vector<int> integers(const std::string& name, size_t multipleOf = 1);
    std::optional<Point3> point(const std::string& name);
    // An Error naming the first option the statement did not read.
    void finish() const;

private:
    std::map<std::string, std::optional<std::string>> options_;  // no value: a bare word
};

// Numbers of a script, with the word's name in the error.
float parseScriptFloat(const std::string& text, const std::string& what);
int parseScriptInt(const std::string& text, const std::string& what);

// Row-vector transforms: scale, then rotation about x, y and z in that order (degrees), then
// the translation.
Matrix3 composeTransform(Point3 scale, Point3 rotationDegrees, Point3 position);
// The transform of a camera at `position` looking at `target`, z up.
Matrix3 lookAt(Point3 position, Point3 target);
// The node or camera transform the options give: transform=<12 numbers: x axis, y axis,
// z axis, translation>, or position=, rotation= (degrees) and scale= (one or three numbers).
Matrix3 transformOption(ScriptOptions& options);

}  // namespace quorin::maxhost
