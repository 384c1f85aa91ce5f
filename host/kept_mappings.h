// Anonymous mappings that one array lets go of and the next one takes up: a host that reads one
// description after another would otherwise map, fault in and zero the same memory each time.
#pragma once

#include <cstddef>

namespace tulvar_host {

// The smallest kept mapping of at least `bytes`, its size put in `bytes`; null when none is.
void* TakeKeptMapping(std::size_t& bytes);
// Keeps a mapping of `bytes` for the next taker, or unmaps it when enough is kept.
void KeepMapping(void* data, std::size_t bytes);

}  // namespace tulvar_host
