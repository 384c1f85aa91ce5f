// The texts with which a fatal fault in a plug-in function is reported.
#pragma once

#include <cstddef>

#include "plugin/fatal_guard.h"

namespace BNB_PLUGIN {

inline constexpr std::size_t kFatalMessageSize = 1024;
inline constexpr const char* kFatalMessageCaption = "Dyn. Plugin Function Call Exception";

// "EXCEPTION_...!\r\n\r\nFunction: " and the function's name ("unknown" when null), cut to fit
// `size` bytes with its NUL, at a UTF-8 character boundary. `fault` must not be None.
void FormatFatalMessage(FatalFault fault, const char* function, char* buffer, std::size_t size);

}  // namespace BNB_PLUGIN
