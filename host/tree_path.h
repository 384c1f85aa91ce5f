// Paths into the data tree: key names separated by ".", an array item as KEY[index], for
// example "SPLINE_DATA[3].X_UNIT_KORR_FACTOR". Walking a path never recurses, so any length of
// path is safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tulvar_host {

struct PathStep {
    bool isIndex = false;
    std::string_view key;  // when !isIndex
    std::size_t index = 0;  // when isIndex
};

// Empty keys, a missing "]", an index that is not a decimal number, and anything after "]" but
// "." or "[" make a path malformed: nullopt.
std::optional<std::vector<PathStep>> ParsePath(std::string_view path);

// The node at the path, or null when absent or the path is malformed.
const nlohmann::json* FindNode(const nlohmann::json& root, std::string_view path);

// The node at the path, made when missing: the missing keys become objects or arrays as the path
// needs. A value already on the way keeps its kind: a key below anything but an object, or an
// index below anything but an array (null included), fails. An index may name an existing item or
// the one just past the end; an index beyond that fails. A failure changes nothing in the tree.
// Null when malformed or failing.
nlohmann::json* MakeNode(nlohmann::json& root, std::string_view path);

// Removes the object member or array item at the path; false when there is none.
bool RemoveNode(nlohmann::json& root, std::string_view path);

}  // namespace tulvar_host
