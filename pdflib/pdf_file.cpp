/*
 * Builds a PDF in one growing byte string and remembers where each object starts. Callers take
 * numbers from NewObject, write each object once in any order, and call Finish last, which turns
 * the remembered offsets into the cross-reference table. An error sets m_failed for good: later
 * writes add nothing and Finish gives none, so callers need to check only there.
 */
#include "pdflib/pdf_file.h"

#include <cstdio>

#include "pdflib/pdf_numbers.h"
#include "pdflib/zlib_stream.h"

namespace pdflib {

namespace {

// No object can start at this offset, so it marks a number handed out but not yet written.
constexpr size_t kUnwritten = std::string::npos;

}  // namespace

// The second line's bytes above 127 tell file transfers that the file is binary.
PdfFile::PdfFile() : m_bytes("%PDF-1.5\n%\xB5\xED\xAE\xFB\n") {}

// The size after the push is the number, so numbers start at 1; entry 0 belongs to the head of the
// free list.
int PdfFile::NewObject() {
    m_offsets.push_back(kUnwritten);
    return static_cast<int>(m_offsets.size());
}

void PdfFile::Begin(int number) {
    if (number < 1 || static_cast<size_t>(number) > m_offsets.size() || m_offsets[number - 1] != kUnwritten) {
        m_failed = true;
        return;
    }
    // The offset is taken before the object header is appended, since the cross-reference table
    // must point at the number itself.
    m_offsets[number - 1] = m_bytes.size();
    AppendInt(m_bytes, number);
    m_bytes += " 0 obj\n";
}

void PdfFile::WriteObject(int number, std::string_view body) {
    Begin(number);
    if (m_failed) return;
    m_bytes.append(body);
    m_bytes += "\nendobj\n";
}

void PdfFile::WriteStream(int number, std::string_view entries, std::span<const uint8_t> data, bool deflated) {
    Begin(number);
    if (m_failed) return;
    // Declared outside the branch because `data` is pointed at it and read further down.
    std::optional<std::vector<uint8_t>> compressed;
    if (!deflated) {
        compressed = ZlibStream(data);
        if (!compressed) {
            m_failed = true;
            return;
        }
        data = *compressed;
    }
    m_bytes += "<< /Length ";
    // The length is that of the deflated bytes, without the line break before endstream.
    AppendInt(m_bytes, static_cast<long long>(data.size()));
    m_bytes += " /Filter /FlateDecode";
    if (!entries.empty()) m_bytes.append(" ").append(entries);
    m_bytes += " >>\nstream\n";
    m_bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
    m_bytes += "\nendstream\nendobj\n";
}

std::optional<std::vector<uint8_t>> PdfFile::Finish(int root, int info) {
    if (m_failed) return std::nullopt;
    for (size_t offset : m_offsets)
        if (offset == kUnwritten) return std::nullopt;
    // Taken before the table is appended, as startxref must give the table's own position. The
    // count includes entry 0, so five objects give 6.
    const size_t xref = m_bytes.size();
    const size_t count = m_offsets.size() + 1;
    m_bytes += "xref\n0 ";
    AppendInt(m_bytes, static_cast<long long>(count));
    m_bytes += "\n0000000000 65535 f \n";
    char entry[24];
    for (size_t offset : m_offsets) {
        // Each entry must be exactly 20 bytes, as readers find entries by multiplying; the space
        // before the line break makes up the last one.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        m_bytes += entry;
    }
    m_bytes += "trailer\n<< /Size ";
    AppendInt(m_bytes, static_cast<long long>(count));
    m_bytes += " /Root ";
    AppendInt(m_bytes, root);
    m_bytes += " 0 R /Info ";
    AppendInt(m_bytes, info);
    m_bytes += " 0 R >>\nstartxref\n";
    AppendInt(m_bytes, static_cast<long long>(xref));
    m_bytes += "\n%%EOF\n";
    return std::vector<uint8_t>(m_bytes.begin(), m_bytes.end());
}

// Brackets and backslashes are escaped in the literal form, so a(b) becomes (a\(b\)). One
// character outside printable ASCII, even a line break, puts the whole text in hex.
std::string PdfTextString(std::string_view utf8) {
    bool ascii = true;
    for (unsigned char c : utf8) ascii = ascii && c >= 0x20 && c < 0x7F;
    std::string out;
    if (ascii) {
        out += '(';
        for (char c : utf8) {
            if (c == '(' || c == ')' || c == '\\') out += '\\';
            out += c;
        }
        return out + ')';
    }
    // UTF-8 (already checked well-formed where it came in) to UTF-16BE hex.
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto unit = [&](uint32_t u) {
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xF];
    };
    out += "<FEFF";
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length, and its mask strips the length bits: C3 A9 gives 3, then
        // 3 << 6 | 0x29 = 0xE9, written 00E9.
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < length && i + k < utf8.size(); ++k) code = (code << 6) | (utf8[i + k] & 0x3F);
        i += static_cast<size_t>(length);
        if (code >= 0x10000) {
            // Characters above U+FFFF take a surrogate pair: U+1F600 leaves 0xF600, which splits
            // into D83D and DE00.
            code -= 0x10000;
            unit(0xD800 | (code >> 10));
            unit(0xDC00 | (code & 0x3FF));
        } else {
            unit(code);
        }
    }
    return out + '>';
}

}  // namespace pdflib
