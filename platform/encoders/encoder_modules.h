// Encoders whose libraries are loaded only when a request asks for their format. Each lives in a
// module of its own in the folder of the module this code is linked into (the plug-in, or a
// program), opened on first use and never through a search path.
#pragma once

#include <string>
#include <string_view>

#include "platform/image_view.h"

namespace platform::encoders {

enum class EncoderModule { Gif, Jpeg, Tiff };

[[nodiscard]] std::string_view ModuleFileName(EncoderModule module);

// Loads the module on the first call (tried once per process, like the PDF writer) and encodes
// through it. False when the encoding failed or the module is missing or has no entry point;
// then no file is written.
[[nodiscard]] bool EncodeThroughModule(EncoderModule module, const ImageView& image,
                                       const std::string& path);

}  // namespace platform::encoders
