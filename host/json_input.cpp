#include "host/json_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tulvar_host {
namespace {

bool IsWhitespace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

const char* SkipBlanks(const char* at, const char* end) {
#ifdef __SSE2__
    // Sixteen bytes at a time: runs of indentation are common and can be any length.
    const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t');
    const __m128i newline = _mm_set1_epi8('\n'), ret = _mm_set1_epi8('\r');
    while (end - at >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, space), _mm_cmpeq_epi8(block, tab)),
                                           _mm_or_si128(_mm_cmpeq_epi8(block, newline), _mm_cmpeq_epi8(block, ret)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(blank));
        if (mask != 0xFFFF) return at + __builtin_ctz(~mask);
        at += 16;
    }
#endif
    while (at != end && IsWhitespace(*at)) ++at;
    return at;
}

namespace {

// The bytes equal to `value`, or (with `mask` 0xC0, `value` 0x80) the UTF-8 continuation bytes.
std::uint64_t CountMatching(std::string_view text, unsigned char mask, unsigned char value) {
    std::uint64_t count = 0;
    const char* at = text.data();
    const char* end = at + text.size();
#ifdef __SSE2__
    // Matches are summed per byte lane, at most 255 blocks at a time, then across the lanes: a
    // population count per block would be a library call on processors without the instruction.
    const __m128i masks = _mm_set1_epi8(static_cast<char>(mask)), values = _mm_set1_epi8(static_cast<char>(value));
    const __m128i zero = _mm_setzero_si128();
    while (end - at >= 16) {
        const char* stop = at + std::min<std::ptrdiff_t>((end - at) / 16, 255) * 16;
        __m128i lanes = zero;
        for (; at != stop; at += 16) {
            const __m128i block = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), masks);
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, values));
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) + static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; at != end; ++at) count += (static_cast<unsigned char>(*at) & mask) == value;
    return count;
}

}  // namespace

FileText::FileText(int fd) : m_fd(fd), m_buffer(new char[kPiece]) {}

std::string_view FileText::Next() {
    while (true) {
        const ssize_t got = ::read(m_fd, m_buffer.get(), kPiece);
        if (got >= 0) return {m_buffer.get(), static_cast<std::size_t>(got)};
        if (errno != EINTR) {
            m_error = errno;
            return {};
        }
    }
}

bool FileText::Rewind() { return ::lseek(m_fd, 0, SEEK_SET) == 0; }

bool CompactingReader::NextPiece() {
    m_pieceStart += m_piece.size();
    m_piece = m_source.Next();
    m_at = 0;
    return !m_piece.empty();
}

void CompactingReader::SkipWhitespace() {
    do {
        m_at = static_cast<std::size_t>(SkipBlanks(m_piece.data() + m_at, m_piece.data() + m_piece.size()) - m_piece.data());
    } while (m_at == m_piece.size() && NextPiece());
}

std::optional<std::uint64_t> SourceOffset(TextSource& source, std::uint64_t index) {
    if (!source.Rewind()) return std::nullopt;
    CompactingReader reader(source);
    for (std::uint64_t i = 0; i < index && !reader.AtEnd(); ++i) reader.Advance();
    reader.AtEnd();  // steps over an exhausted piece, so the offset is the next character's
    return reader.offset();
}

std::string LineAndColumn(TextSource& source, std::uint64_t offset) {
    std::uint64_t line = 1, column = 1, at = 0;
    if (source.Rewind()) {
        for (std::string_view piece = source.Next(); !piece.empty() && at < offset; piece = source.Next()) {
            std::string_view part = piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), offset - at)));
            at += part.size();
            line += CountMatching(part, 0xFF, '\n');
            if (const void* newline = ::memrchr(part.data(), '\n', part.size())) {  // rfind goes byte by byte
                column = 1;
                part.remove_prefix(static_cast<std::size_t>(static_cast<const char*>(newline) - part.data()) + 1);
            }
            column += part.size() - CountMatching(part, 0xC0, 0x80);  // characters, not bytes
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

}  // namespace tulvar_host
