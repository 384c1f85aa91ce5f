// The picture-row compressor on hostile rows: whatever the bytes and the row and pixel distances,
// the stream must read back through zlib as exactly those bytes and stay near their size.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/encoders/row_deflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Two bytes of row distance (1..65536), one of pixel distance (1..4), then the rows.
    const size_t rowBytes = (size_t{data[0]} | size_t{data[1]} << 8) + 1;
    const size_t pixelBytes = data[2] % 4 + 1;
    const std::vector<uint8_t> rows(data + 3, data + size);
    const auto compressed = platform::png::CompressPictureRows(rows, rowBytes, pixelBytes);
    if (!compressed) return 0;
    if (compressed->size > rows.size() + rows.size() / 4096 + 16) abort();
    std::vector<uint8_t> back(rows.size() + 1);
    uLongf backSize = back.size();
    if (uncompress(back.data(), &backSize, compressed->Bytes().data(), compressed->Bytes().size()) != Z_OK) abort();
    back.resize(backSize);
    if (back != rows) abort();
    return 0;
}
