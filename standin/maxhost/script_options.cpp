/*
 * Turns the words of a scene-script statement into typed option values and builds the transforms
 * those options describe. The constructor sorts the words into a map by name; flag() and text()
 * take an entry out as they read it, and the number, list and point readers go through text().
 * What is left in the map is what the statement did not ask for, so finish() has to come after the
 * last read. Reading the same option twice gives the fallback the second time. transformOption()
 * draws on these readers and hands its results to composeTransform().
 */
#include "standin/maxhost/script_options.h"

#include <charconv>
#include <cmath>
#include <numbers>

#include "common/error.h"

namespace quorin::maxhost {

namespace {

// Keeps empty parts: "1,,2" gives "1", "" and "2", and an empty text gives one empty part, which
// is why the list readers test for an empty value before they split.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // For the last part comma is npos; the count is then larger than what remains, and substr
        // cuts it at the end of the text.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

// A count of 0 and a multipleOf of 1 each switch their check off. An empty list passes the
// multiple check, since 0 divides by anything.
void checkLength(const std::string& name, size_t length, size_t count, size_t multipleOf) {
    if (count && length != count)
        throwError("option " + name + " needs " + std::to_string(count) + " numbers, not " + std::to_string(length));
    if (multipleOf > 1 && length % multipleOf != 0)
        throwError("option " + name + " needs a multiple of " + std::to_string(multipleOf) + " numbers, not " +
                   std::to_string(length));
}

Point3 cross(Point3 a, Point3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A zero vector comes back unchanged, which avoids a division by zero.
Point3 normalized(Point3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0 ? Point3(v.x / length, v.y / length, v.z / length) : v;
}

// a then b, for row vectors.
Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 out;
    for (int i = 0; i < 4; ++i) {
        const Point3 r = a.GetRow(i);
        const Point3 x = b.GetRow(0), y = b.GetRow(1), z = b.GetRow(2);
        Point3 row(r.x * x.x + r.y * y.x + r.z * z.x, r.x * x.y + r.y * y.y + r.z * z.y,
                   r.x * x.z + r.y * y.z + r.z * z.z);
        // Rows 0 to 2 are directions, which a translation must not move. Row 3 is a point, so it
        // is turned by b like the others and then shifted by b's translation.
        if (i == 3) row = Point3(row.x + b.GetTrans().x, row.y + b.GetTrans().y, row.z + b.GetTrans().z);
        out.SetRow(i, row);
    }
    return out;
}

// Row i holds where axis i ends up: for axis 2 and 90 degrees, c is 0 and s is 1, so row 0 is (0,
// 1, 0) and x turns to y.
Matrix3 rotation(int axis, float degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    const float c = float(std::cos(radians)), s = float(std::sin(radians));
    Matrix3 m;
    switch (axis) {  // counter-clockwise, seen from the axis's positive end
    case 0:
        m.SetRow(1, {0, c, s});
        m.SetRow(2, {0, -s, c});
        break;
    case 1:
        m.SetRow(0, {c, 0, -s});
        m.SetRow(2, {s, 0, c});
        break;
    default:
        m.SetRow(0, {c, s, 0});
        m.SetRow(1, {-s, c, 0});
        break;
    }
    return m;
}

}  // namespace

// from_chars ignores the locale and skips no leading blanks. It stops at the first character that
// does not fit, so the pointer test is what refuses "1.5x".
float parseScriptFloat(const std::string& text, const std::string& what) {
    float value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        throwError(what + ": '" + text + "' is not a number");
    return value;
}

// Base 10 without a prefix: "0x10" stops at the x and is refused, as is a value outside the range
// of int.
int parseScriptInt(const std::string& text, const std::string& what) {
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        throwError(what + ": '" + text + "' is not an integer");
    return value;
}

ScriptOptions::ScriptOptions(const std::vector<std::string>& words, size_t first) {
    for (size_t i = first; i < words.size(); ++i) {
        // The split is at the first '=', so "file=a=b" is the option file with the value "a=b".
        // "file=" has an empty value, which is not the same as the bare word "file" with none.
        const size_t equals = words[i].find('=');
        const std::string name = words[i].substr(0, equals);
        if (name.empty()) throwError("expected name=value, not '" + words[i] + "'");
        std::optional<std::string> value;
        if (equals != std::string::npos) value = words[i].substr(equals + 1);
        // emplace leaves an existing entry alone and reports false. The key is the name by itself,
        // so "fov=30 fov" counts as a repeat too.
        if (!options_.emplace(name, std::move(value)).second) throwError("option " + name + " is given twice");
    }
}

bool ScriptOptions::flag(const std::string& name) {
    const auto found = options_.find(name);
    if (found == options_.end()) return false;
    if (found->second) throwError("option " + name + " takes no value");
    options_.erase(found);
    return true;
}

std::optional<std::string> ScriptOptions::text(const std::string& name) {
    const auto found = options_.find(name);
    if (found == options_.end()) return std::nullopt;
    if (!found->second) throwError("option " + name + " needs a value (" + name + "=...)");
    std::optional<std::string> value = std::move(found->second);
    options_.erase(found);
    return value;
}

float ScriptOptions::number(const std::string& name, float fallback) {
    const std::optional<std::string> value = text(name);
    return value ? parseScriptFloat(*value, "option " + name) : fallback;
}

int ScriptOptions::integer(const std::string& name, int fallback) {
    const std::optional<std::string> value = text(name);
    return value ? parseScriptInt(*value, "option " + name) : fallback;
}

bool ScriptOptions::boolean(const std::string& name, bool fallback) {
    const std::optional<std::string> value = text(name);
    if (!value) return fallback;
    if (*value == "1" || *value == "true") return true;
    if (*value == "0" || *value == "false") return false;
    throwError("option " + name + ": '" + *value + "' is not 1, 0, true or false");
}

// "name=" yields an empty list: an error when count is set, otherwise the same result as an option
// that was not given.
std::vector<float> ScriptOptions::numbers(const std::string& name, size_t count, size_t multipleOf) {
    const std::optional<std::string> value = text(name);
    std::vector<float> list;
    if (!value) return list;
    if (!value->empty())
        for (const std::string& part : splitCommas(*value)) list.push_back(parseScriptFloat(part, "option " + name));
    checkLength(name, list.size(), count, multipleOf);
    return list;
}

std::vector<int> ScriptOptions::integers(const std::string& name, size_t multipleOf) {
    const std::optional<std::string> value = text(name);
    std::vector<int> list;
    if (!value) return list;
    if (!value->empty())
        for (const std::string& part : splitCommas(*value)) list.push_back(parseScriptInt(part, "option " + name));
    checkLength(name, list.size(), 0, multipleOf);
    return list;
}

std::optional<Point3> ScriptOptions::point(const std::string& name) {
    // numbers() returns an empty list for a missing option without checking its length, so
    // presence is tested first; past this line the list has exactly three entries or an Error was
    // thrown.
    if (!options_.count(name)) return std::nullopt;
    const std::vector<float> xyz = numbers(name, 3);
    return Point3(xyz[0], xyz[1], xyz[2]);
}

// The map is sorted by name, so the option reported is the first in that order and not the first
// in the script.
void ScriptOptions::finish() const {
    if (!options_.empty()) throwError("unknown option '" + options_.begin()->first + "'");
}

Matrix3 composeTransform(Point3 scale, Point3 rotationDegrees, Point3 position) {
    Matrix3 m;
    m.SetRow(0, {scale.x, 0, 0});
    m.SetRow(1, {0, scale.y, 0});
    m.SetRow(2, {0, 0, scale.z});
    // With row vectors the transform applied later stands on the right, so each product adds its
    // rotation after what m already does. The translation is set last and is therefore neither
    // scaled nor turned.
    m = multiply(m, rotation(0, rotationDegrees.x));
    m = multiply(m, rotation(1, rotationDegrees.y));
    m = multiply(m, rotation(2, rotationDegrees.z));
    m.SetTrans(position);
    return m;
}

Matrix3 lookAt(Point3 position, Point3 target) {
    const Point3 forward = normalized({target.x - position.x, target.y - position.y, target.z - position.z});
    Point3 right = cross(forward, {0, 0, 1});
    // Straight down, forward is (0, 0, -1) and its product with z is zero. With y instead, right
    // becomes (1, 0, 0) and the up row (0, 1, 0).
    if (right == Point3()) right = cross(forward, {0, 1, 0});  // looking straight up or down
    right = normalized(right);
    Matrix3 m;
    m.SetRow(0, right);
    // right and forward are perpendicular unit vectors here, so their product has length 1
    // already.
    m.SetRow(1, cross(right, forward));
    m.SetRow(2, {-forward.x, -forward.y, -forward.z});
    m.SetTrans(position);
    return m;
}

// A given transform returns before position, rotation and scale are read. If those are given as
// well they stay in the options, and finish() reports them.
Matrix3 transformOption(ScriptOptions& options) {
    const std::vector<float> full = options.numbers("transform");
    if (!full.empty()) {
        if (full.size() != 12) throwError("option transform needs 12 numbers, not " + std::to_string(full.size()));
        Matrix3 m;
        for (int row = 0; row < 4; ++row) m.SetRow(row, {full[3 * row], full[3 * row + 1], full[3 * row + 2]});
        return m;
    }
    const Point3 position = options.point("position").value_or(Point3());
    const Point3 rotation = options.point("rotation").value_or(Point3());
    Point3 scale(1, 1, 1);
    const std::vector<float> s = options.numbers("scale");
    if (s.size() == 1) scale = Point3(s[0], s[0], s[0]);
    else if (s.size() == 3) scale = Point3(s[0], s[1], s[2]);
    else if (!s.empty()) throwError("option scale needs 1 or 3 numbers, not " + std::to_string(s.size()));
    return composeTransform(scale, rotation, position);
}

}  // namespace quorin::maxhost
