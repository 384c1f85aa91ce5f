// Where a module lies: the folder that our modules are looked up in, so that they are always
// found beside the module that loads them and never on a search path.
#pragma once

#include <filesystem>

namespace platform {

// The absolute folder of the module (plug-in, library or program) whose code or data holds
// `address`; empty when it cannot be told. The caller names an address of its own module: this
// function lies in a library of its own.
[[nodiscard]] std::filesystem::path ModuleFolder(const void* address);

}  // namespace platform
