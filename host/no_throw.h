// Nothing the host does may throw into the plug-in: a failure inside (only running out of memory
// can happen) becomes the operation's failure result.
#pragma once

#include <utility>

namespace tulvar_host {

template <class Result, class Body>
Result NoThrow(Result failed, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failed;
    }
}

template <class Body>
void NoThrow(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

}  // namespace tulvar_host
