// Where the code that calls this was linked: the folder that our modules are looked up in, so
// that they are always found beside the plug-in (or the program) and never on a search path.
#pragma once

#include <filesystem>

namespace platform {

// The absolute folder of the module (plug-in or program) holding this function; empty when it
// cannot be told.
[[nodiscard]] std::filesystem::path OwnFolder();

}  // namespace platform
