/*
 * Converts text one code point at a time: a UTF-8 sequence or a surrogate pair is decoded to a
 * code point, which is then written in the other encoding. DecodeUtf8 alone decides what is
 * well-formed, so the conversion to UTF-16 and the cutting of UTF-8 agree on where characters end.
 * Both step over a single byte when it returns 0, which keeps their loops moving.
 */
#include "host/utf.h"

#include <cstring>

namespace tulvar_host {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // U+1F600 leaves 0xF600 here: its upper bits, 0x3D, give 0xD83D and its low ten bits,
        // 0x200, give 0xDE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

// Length of the well-formed UTF-8 sequence at `at` (0 when there is none), its code point in `c`.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& c) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    std::size_t length;
    char32_t minimum;
    // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so they are
    // refused as leads.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, c = lead & 0x07;
    } else {
        return 0;
    }
    // Needs `at` below text.size(), as both callers ensure, or the subtraction would wrap. A
    // sequence cut off by the end of the text is malformed.
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below the minimum of
    // 0x800, and ED A0 80 to the surrogate 0xD800.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600. The second unit is
            // consumed too, hence the extra step.
            AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(text, i, c);
        AppendUtf16(out, length == 0 ? kReplacement : c);
        i += length == 0 ? 1 : length;
    }
    return out;
}

std::size_t Utf8PrefixLength(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t end = 0;
    while (end < text.size()) {
        char32_t c = 0;
        std::size_t length = DecodeUtf8(text, end, c);
        if (length == 0) length = 1;
        // With a limit of 2, "a" followed by the three bytes of U+20AC stops at 1, since 1 + 3 is
        // over the limit.
        if (end + length > limit) break;
        end += length;
    }
    return end;
}

bool CopyUtf8Cut(std::string_view text, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return false;
    const std::size_t length = Utf8PrefixLength(text, static_cast<std::size_t>(size));
    if (length > 0) std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return true;
}

}  // namespace tulvar_host
