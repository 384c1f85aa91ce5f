// The page writer's deflated streams: the page's content, font programs and character maps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pdflib {

// `data` as a zlib stream; none when memory ran out.
std::optional<std::vector<uint8_t>> ZlibStream(std::span<const uint8_t> data);

}  // namespace pdflib
