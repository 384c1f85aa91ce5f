// Hostile metafiles: the reader must reject them or walk, list and play them without reading
// outside the buffer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/metafile_reader/metafile_dump.h"
#include "platform/metafile_reader/metafile_parser.h"
#include "platform/metafile_reader/metafile_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::metafile_reader;
    auto parsed = ParseMetafile(std::span<const uint8_t>(data, size));
    if (const auto* metafile = std::get_if<ParsedMetafile>(&parsed)) {
        const std::string listing = DumpMetafile(*metafile);
        (void)listing;
        // A small target keeps each run short; the frame maps onto it whatever its size.
        auto picture = PlayMetafile(*metafile, 48, 32);
        (void)picture;
    }
    return 0;
}
