#include "platform/encoders/zlib_streams.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace platform::png {

ZlibStream::ZlibStream(int level, int strategy, size_t pieceBytes, CompressedSink sink)
    : m_piece(pieceBytes), m_sink(std::move(sink)) {
    m_initialised = deflateInit2(&m_stream, level, Z_DEFLATED, MAX_WBITS, 8, strategy) == Z_OK;
    m_ready = m_initialised;
    m_stream.next_out = m_piece.data();
    m_stream.avail_out = static_cast<uInt>(m_piece.size());
}

ZlibStream::~ZlibStream() {
    if (m_initialised) deflateEnd(&m_stream);
}

bool ZlibStream::Run(int flush) {
    for (;;) {
        const int status = deflate(&m_stream, flush);
        if (status == Z_STREAM_ERROR) return false;
        const size_t held = m_piece.size() - m_stream.avail_out;
        const bool full = m_stream.avail_out == 0;
        if (full || (status == Z_STREAM_END && held > 0)) {
            if (!m_sink(std::span<const uint8_t>(m_piece.data(), held))) return false;
            m_stream.next_out = m_piece.data();
            m_stream.avail_out = static_cast<uInt>(m_piece.size());
        }
        if (status == Z_STREAM_END) return true;
        // Without a full piece zlib has taken all the input it was given.
        if (!full && flush == Z_NO_FLUSH) return true;
    }
}

bool ZlibStream::Add(std::span<const uint8_t> data) {
    while (m_ready && !data.empty()) {
        const size_t part = std::min<size_t>(data.size(), std::numeric_limits<uInt>::max());
        // zlib's input pointer is not const, though it only reads through it.
        m_stream.next_in = const_cast<Bytef*>(data.data());
        m_stream.avail_in = static_cast<uInt>(part);
        m_ready = Run(Z_NO_FLUSH);
        data = data.subspan(part);
    }
    return m_ready;
}

bool ZlibStream::Finish() {
    if (!m_ready) return false;
    m_stream.next_in = nullptr;
    m_stream.avail_in = 0;
    m_ready = Run(Z_FINISH);
    return m_ready;
}

}  // namespace platform::png
