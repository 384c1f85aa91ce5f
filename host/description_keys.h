// What tulvar-plot knows of a plot description, to explain a request afterwards: the keys each
// kind of container may hold, what the plug-in uses when a key cannot be read, the names the
// readers accept, and the output formats. The plug-in's code is not consulted; tests keep these
// tables in step with the readers.
//
// A container is named by its shape: the path below the request's prefix with the array indices
// left out, "" for the description itself, "GRID", "SPLINE_DATA[]" for a spline block,
// "SPLINE_DATA[].DATA[]" for one of its points.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tulvar_host {

struct KnownKey {
    std::string_view key;
    // What the plug-in uses when the key is absent or holds another kind of value, as the end of
    // "...: <fallback>"; empty for keys the plug-in only writes.
    std::string_view fallback;
    // The fallback is the value read last under the same key (points keep the previous point's
    // coordinate): the host can tell which number that was.
    bool keepsPrevious = false;
};

// The keys of a container shape, or an empty span for a shape that is no container of a
// description. Keys the plug-in writes back (RESULT, INTERPOL_DATA, CHART_PATH, ...) are listed
// too, so that a written-back tree used as a description does not warn.
std::span<const KnownKey> KeysOf(std::string_view containerShape);
const KnownKey* FindKey(std::string_view containerShape, std::string_view key);

// Every container shape the tables know, the description's own ("") first.
std::vector<std::string_view> ContainerShapes();

// "a plot description", "a spline block (SPLINE_DATA)", "a point of a spline block", ...
std::string ContainerNoun(std::string_view containerShape);

// The block arrays of a description, in the readers' order.
std::span<const std::string_view> BlockArrays();

// A key whose text the readers compare with a list of names (without regard to case).
struct NamedValue {
    std::string_view containerShape;
    std::string_view key;
    std::string_view what;            // "an interpolation mode"
    std::span<const std::string_view> names;  // the names the readers act on
    std::string_view plainName;       // the name of what any other text gives, or empty
    std::string_view otherwise;       // what any other text gives: "the curve is a polyline"
};
std::span<const NamedValue> NamedValues();

// The formats the plug-in writes, as IMAGE_FORMAT (or --format) names them, lower case; the
// plug-in compares without regard to case.
std::span<const std::string_view> OutputFormats();
std::string OutputFormatList();  // "png, jpeg, ..."

}  // namespace tulvar_host
