#include "host/tree_path.h"

#include <charconv>

namespace tulvar_host {

using nlohmann::json;

namespace {

// Hands each step of the path to `onStep` in order, without building a list: false when the path
// is malformed or `onStep` returned false.
template <class OnStep>
bool ForEachStep(std::string_view path, OnStep&& onStep) {
    std::size_t at = 0;
    while (true) {
        const std::size_t keyEnd = path.find_first_of(".[]", at);
        const std::string_view key = path.substr(at, keyEnd == std::string_view::npos ? std::string_view::npos : keyEnd - at);
        if (key.empty()) return false;
        if (!onStep(PathStep{false, key, 0})) return false;
        at = keyEnd;
        while (at != std::string_view::npos && path[at] == '[') {
            const std::size_t close = path.find(']', at + 1);
            if (close == std::string_view::npos || close == at + 1) return false;
            std::size_t index = 0;
            const char* first = path.data() + at + 1;
            const char* last = path.data() + close;
            const auto [end, error] = std::from_chars(first, last, index);
            if (error != std::errc() || end != last || *first == '+' || *first == '-') return false;
            if (!onStep(PathStep{true, {}, index})) return false;
            at = close + 1 == path.size() ? std::string_view::npos : close + 1;
        }
        if (at == std::string_view::npos) return true;
        if (path[at] != '.') return false;  // a stray "]" or text after "]"
        ++at;
    }
}

}  // namespace

std::optional<std::vector<PathStep>> ParsePath(std::string_view path) {
    std::vector<PathStep> steps;
    if (!ForEachStep(path, [&](const PathStep& step) {
            steps.push_back(step);
            return true;
        }))
        return std::nullopt;
    return steps;
}

namespace {

template <class Json>  // json or const json
Json* Step(Json& node, const PathStep& step) {
    if (step.isIndex) {
        if (!node.is_array() || step.index >= node.size()) return nullptr;
        return &node[step.index];
    }
    if (!node.is_object()) return nullptr;
    const auto found = node.find(step.key);
    return found == node.end() ? nullptr : &*found;
}

// Whether MakeNode can succeed, checked before anything changes.
bool CanMake(const json& root, const std::vector<PathStep>& steps) {
    const json* node = &root;  // null once the rest of the path is new
    for (const PathStep& step : steps) {
        if (node == nullptr) {
            if (step.isIndex && step.index != 0) return false;
            continue;
        }
        // An existing value is never turned into another kind to make room for the path.
        if (step.isIndex ? !node->is_array() || step.index > node->size() : !node->is_object()) return false;
        node = Step(*node, step);
    }
    return true;
}

}  // namespace

const json* FindNode(const json& root, std::string_view path) {
    // Walked as it is read: a getter, called for every value of a request, makes no list of steps.
    const json* node = &root;
    const bool found = ForEachStep(path, [&](const PathStep& step) {
        node = Step(*node, step);
        return node != nullptr;
    });
    return found ? node : nullptr;
}

json* MakeNode(json& root, std::string_view path) {
    const auto steps = ParsePath(path);
    if (!steps || !CanMake(root, *steps)) return nullptr;
    json* node = &root;
    for (const PathStep& step : *steps) {
        // Only a value that this call has just made can still be null here.
        if (step.isIndex) {
            if (node->is_null()) *node = json::array();
            if (step.index == node->size()) node->push_back(nullptr);
            node = &(*node)[step.index];
        } else {
            if (node->is_null()) *node = json::object();
            node = &(*node)[std::string(step.key)];
        }
    }
    return node;
}

bool RemoveNode(json& root, std::string_view path) {
    auto steps = ParsePath(path);
    if (!steps) return false;
    const PathStep last = steps->back();
    steps->pop_back();
    json* parent = &root;
    for (const PathStep& step : *steps) {
        parent = Step(*parent, step);
        if (parent == nullptr) return false;
    }
    if (last.isIndex) {
        if (!parent->is_array() || last.index >= parent->size()) return false;
        parent->erase(last.index);
        return true;
    }
    return parent->is_object() && parent->erase(std::string(last.key)) > 0;
}

}  // namespace tulvar_host
