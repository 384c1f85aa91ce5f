/*
 * Gathers the steps a PathReader yields; their keys are views into the caller's text, and a
 * malformed tail discards the steps already read.
 */
#include "host/tree_path.h"

namespace tulvar_host {

std::optional<std::vector<PathStep>> ParsePath(std::string_view path) {
    std::vector<PathStep> steps;
    PathReader reader(path);
    PathStep step;
    for (;;) {
        switch (reader.Read(step)) {
            case PathReader::Next::Step: steps.push_back(step); break;
            case PathReader::Next::End: return steps;
            case PathReader::Next::Malformed: return std::nullopt;
        }
    }
}

}  // namespace tulvar_host
