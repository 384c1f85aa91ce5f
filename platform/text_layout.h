// The text layout module (text_layout_abi.h), loaded from beside the platform library on first
// need and kept until the process ends.
#pragma once

#include "platform/text_layout_abi.h"

namespace platform {

// Null when the module cannot be loaded: then only texts the kept font answers cover are drawn.
[[nodiscard]] const TulvarTextLayoutApi* TextLayout();

}  // namespace platform
