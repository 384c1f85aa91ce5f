// zlib fed piece by piece: bounded memory, and exactly libpng's output when given libpng's
// settings. The usual, fast way, libdeflate on a whole buffer, is in deflate_pieces.h.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/encoders/byte_buffer.h"

namespace platform::png {

// Receives compressed bytes; false stops the compression.
using CompressedSink = std::function<bool(std::span<const uint8_t>)>;

// A zlib stream fed by Add(); the output goes to the sink in pieces of at most `pieceBytes`
// (the last one shorter), so that no more than one piece is ever held.
class ZlibStream {
public:
    ZlibStream(int level, int strategy, size_t pieceBytes, CompressedSink sink);
    ~ZlibStream();
    ZlibStream(const ZlibStream&) = delete;
    ZlibStream& operator=(const ZlibStream&) = delete;

    // False once zlib or the sink failed; the failure sticks.
    bool Add(std::span<const uint8_t> data);
    // Ends the stream and hands over what is left.
    bool Finish();

private:
    bool Run(int flush);

    z_stream m_stream{};
    bool m_initialised = false;
    bool m_ready = false;  // initialised and nothing failed yet
    std::vector<uint8_t> m_piece;
    CompressedSink m_sink;
};

}  // namespace platform::png
