// Paths into the data tree: key names separated by ".", an array item as KEY[index], for
// example "SPLINE_DATA[3].X_UNIT_KORR_FACTOR". Empty keys, a missing "]", an index that is not a
// decimal number, and anything after "]" but "." or "[" make a path malformed.
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tulvar_host {

struct PathStep {
    bool isIndex = false;
    std::string_view key;   // when !isIndex
    std::size_t index = 0;  // when isIndex
};

// Reads a path one step at a time, so that a walk can stop, or start again after any step it
// has already taken (the data tree's readers resume after the part a path shares with the one
// before it).
class PathReader {
public:
    enum class Next { Step, End, Malformed };

    explicit PathReader(std::string_view path) : m_path(path) {}
    // Resumes after a step that ended at `at`.
    PathReader(std::string_view path, std::size_t at) : m_path(path), m_at(at), m_afterStep(true) {}

    Next Read(PathStep& step) {
        if (m_afterStep) {
            if (m_at == m_path.size()) return Next::End;
            if (m_path[m_at] == '[') return ReadIndex(step);
            if (m_path[m_at] != '.') return Next::Malformed;  // a stray "]" or text after "]"
            ++m_at;
        }
        std::size_t end = m_at;
        while (end < m_path.size() && m_path[end] != '.' && m_path[end] != '[' && m_path[end] != ']') ++end;
        if (end == m_at) return Next::Malformed;
        step.isIndex = false;
        step.key = m_path.substr(m_at, end - m_at);
        m_at = end;
        m_afterStep = true;
        return Next::Step;
    }
    // Where the step just read ends.
    std::size_t at() const { return m_at; }

private:
    Next ReadIndex(PathStep& step) {
        const std::size_t close = m_path.find(']', m_at + 1);
        if (close == std::string_view::npos || close == m_at + 1) return Next::Malformed;
        const char* first = m_path.data() + m_at + 1;
        const char* last = m_path.data() + close;
        std::size_t index = 0;
        const auto [end, error] = std::from_chars(first, last, index);
        if (error != std::errc() || end != last || *first == '+' || *first == '-') return Next::Malformed;
        step.isIndex = true;
        step.key = {};
        step.index = index;
        m_at = close + 1;
        return Next::Step;
    }

    std::string_view m_path;
    std::size_t m_at = 0;
    bool m_afterStep = false;
};

// All steps, or nullopt when the path is malformed.
std::optional<std::vector<PathStep>> ParsePath(std::string_view path);

}  // namespace tulvar_host
