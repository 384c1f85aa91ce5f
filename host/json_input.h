// What the JSON parser reads: a text in memory or a file read in pieces, with each run of
// whitespace outside strings handed over as one character. The parser keeps every character it
// reads between two strings or numbers, so a long run would otherwise cost a copy of itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tulvar_host {

// The first byte from `at` on that is not JSON whitespace, or `end`.
const char* SkipBlanks(const char* at, const char* end);

// The pieces of one text in order; a second walk can start again from the beginning.
class TextSource {
public:
    virtual ~TextSource() = default;
    // The next piece; empty at the end, and on a read error (then error() is its errno).
    virtual std::string_view Next() = 0;
    // Back to the beginning; false when the text cannot be read again.
    virtual bool Rewind() = 0;
    virtual int error() const { return 0; }
};

class MemoryText final : public TextSource {
public:
    explicit MemoryText(std::string_view text) : m_text(text) {}
    std::string_view Next() override { return std::exchange(m_left, std::string_view()); }
    bool Rewind() override {
        m_left = m_text;
        return true;
    }

private:
    std::string_view m_text, m_left = m_text;
};

// A regular file read through a buffer of its own (the descriptor stays the caller's).
class FileText final : public TextSource {
public:
    explicit FileText(int fd);
    std::string_view Next() override;
    bool Rewind() override;
    int error() const override { return m_error; }

private:
    static constexpr std::size_t kPiece = std::size_t{1} << 18;  // stays in the cache
    int m_fd;
    std::unique_ptr<char[]> m_buffer;
    int m_error = 0;
};

class CompactingReader {
public:
    explicit CompactingReader(TextSource& source) : m_source(source) {}

    // The input iterator the parser takes: every copy reads from the one reader.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = const char&;

        explicit Iterator(CompactingReader* reader) : m_reader(reader) {}
        const char& operator*() const { return m_reader->m_piece[m_reader->m_at]; }
        Iterator& operator++() {
            m_reader->Advance();
            return *this;
        }
        bool operator==(const Iterator& other) const { return AtEnd() == other.AtEnd(); }

    private:
        bool AtEnd() const { return m_reader == nullptr || m_reader->AtEnd(); }
        CompactingReader* m_reader;
    };
    Iterator begin() { return Iterator(this); }
    static Iterator end() { return Iterator(nullptr); }

    bool AtEnd() { return m_at == m_piece.size() && !NextPiece(); }
    // Inline: the parser calls it for every character.
    void Advance() {
        const char c = m_piece[m_at++];
        if (c == '\0' && !m_firstNul) m_firstNul = offset() - 1;
        if (m_inString) {
            if (m_escaped) m_escaped = false;
            else if (c == '\\') m_escaped = true;
            else if (c == '"') m_inString = false;
        } else if (c == '"') {
            m_inString = true;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            SkipWhitespace();
        }
    }
    // The offset in the source of the next character to be read.
    std::uint64_t offset() const { return m_pieceStart + m_at; }
    // Where the first NUL byte handed out stood, if one was.
    std::optional<std::uint64_t> firstNul() const { return m_firstNul; }

private:
    bool NextPiece();
    void SkipWhitespace();

    TextSource& m_source;
    std::string_view m_piece;
    std::size_t m_at = 0;
    std::uint64_t m_pieceStart = 0;
    bool m_inString = false, m_escaped = false;
    std::optional<std::uint64_t> m_firstNul;
};

// The offset in the source of the character that a CompactingReader hands out as its
// `index`-th, counted from 0; a second walk through the source.
std::optional<std::uint64_t> SourceOffset(TextSource& source, std::uint64_t index);
// "LINE:COLUMN" (1-based, columns in UTF-8 characters) of the byte at `offset`; a second walk.
std::string LineAndColumn(TextSource& source, std::uint64_t offset);

}  // namespace tulvar_host
