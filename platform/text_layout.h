// The text layout module (text_layout_abi.h), loaded from beside the platform library on first
// need and kept until the process ends.
#pragma once

#include "platform/text_layout_abi.h"

namespace platform {

// Null when the module cannot be loaded: then no text needs a layout's shaping can be drawn.
[[nodiscard]] const TulvarTextLayoutApi* TextLayout();

}  // namespace platform
