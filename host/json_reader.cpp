/*
 * Reads JSON text with one forward-moving cursor and makes document nodes as it goes. Finished
 * items wait on one stack, m_pending, while m_open notes where the items of each open container
 * begin. A closing bracket turns the items above that mark into one node, which then waits among
 * its parent's items, so nesting takes memory but no recursion. Strings and numbers have a short
 * path for common forms and a fuller one behind it. A failure is a plain false that leaves cursor
 * and stacks where they stood, so a Reader serves one Run.
 */
#include "host/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/json_input.h"

namespace tulvar_host {
namespace {

// Compares directly, so a negative char is fine and the locale plays no part, unlike std::isdigit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Cuts the code point into six-bit groups behind a lead byte: U+00E9 gives 0xC0 | 3 and 0x80 |
// 0x29, the bytes C3 A9. It would encode a surrogate too, so ReadString has to rule those out
// first.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The length of the well-formed UTF-8 sequence at `at` that starts with a byte of 0x80 or more
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t Utf8Sequence(const unsigned char* at, const unsigned char* end) {
    const unsigned char lead = *at;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // The lead byte fixes the length, and four leads also narrow the second byte: E0 80 and F0 80
    // would be overlong, ED A0 a surrogate, F4 90 above U+10FFFF. C0 and C1 could only start
    // overlong forms and fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead == 0xEE || lead == 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else return 0;
    // This has to come before at[1] is read: a sequence cut off by the end of the text must not be
    // read past it.
    if (static_cast<std::size_t>(end - at) < length) return 0;
    if (at[1] < low || at[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (at[i] < 0x80 || at[i] > 0xBF) return 0;
    return length;
}

// Whether the twenty digits at `at` make a number below 2^64.
bool OverflowFree(const char* at) { return std::string_view(at, 20) <= "18446744073709551615"; }

// Wanted for exactly twenty digits, which ReadNumber's running total does not hold. OverflowFree
// must have accepted them, or the product would wrap.
std::uint64_t WholeOf(const char* at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 20; ++i) value = value * 10 + static_cast<std::uint64_t>(at[i] - '0');
    return value;
}

// Keeps pointers and a reference to what it is given, so the text, the document and the progress
// object must outlive it.
class Reader {
public:
    Reader(std::string_view text, Document& document, ReadProgress* progress)
        : m_begin(text.data()), m_at(text.data()), m_end(text.data() + text.size()), m_document(document),
          m_progress(progress) {}

    // In the outer loop `continue` means a container was opened and its first item comes next,
    // while leaving the switch means a value is whole. The inner loop then places that value and
    // goes on closing containers until a comma asks for another item or the outermost value is
    // done.
    bool Run(Node& result) {
        if (m_end - m_at >= 3 && std::memcmp(m_at, "\xEF\xBB\xBF", 3) == 0) m_at += 3;
        SkipSpace();
        // Taken before any value is read, as the cursor can also reach the end later, in a text
        // that is merely cut short. An empty text counts as blank.
        m_onlyBlanks = m_at == m_end;
        for (;;) {
            Node value;
            if (m_at == m_end) return false;
            switch (*m_at) {
                case '{':
                    ++m_at;
                    SkipSpace();
                    if (m_at != m_end && *m_at == '}') {
                        ++m_at;
                        value = m_document.MakeContainer(NodeKind::Object, nullptr, 0);
                        break;
                    }
                    // The entry must be on m_open before ReadKey runs, because ReadKey stores the
                    // member's key in the innermost entry.
                    m_open.push_back({true, m_pending.size(), 0});
                    if (!ReadKey()) return false;
                    continue;
                case '[':
                    ++m_at;
                    SkipSpace();
                    if (m_at != m_end && *m_at == ']') {
                        ++m_at;
                        value = m_document.MakeContainer(NodeKind::Array, nullptr, 0);
                        break;
                    }
                    // What follows needs no check here: the loop's top catches the end of the
                    // text, and a stray comma lands in ReadNumber, which refuses it.
                    m_open.push_back({false, m_pending.size(), 0});
                    continue;
                case '"': {
                    std::string_view text;
                    if (!ReadString(text)) return false;
                    // The view may point into m_text, so the string is handed over before another
                    // ReadString can overwrite it.
                    value = m_document.MakeString(text);
                    break;
                }
                case 't':
                    if (!Literal("true")) return false;
                    value = Node::Bool(true);
                    break;
                case 'f':
                    if (!Literal("false")) return false;
                    value = Node::Bool(false);
                    break;
                case 'n':
                    // Nothing is assigned, since the fresh Node made at the top of the loop
                    // already stands for null.
                    if (!Literal("null")) return false;
                    break;
                default:
                    if (!ReadNumber(value)) return false;
                    break;
            }
            // The value is whole: place it, and close every container that ends after it.
            for (;;) {
                if (m_open.empty()) {
                    SkipSpace();
                    // Set before trailing text is ruled out, so the caller may use the result only
                    // when true comes back.
                    result = value;
                    return m_at == m_end;
                }
                const Open& open = m_open.back();
                // The key is put on when the value joins its parent, so a container gets its own
                // key after its members are done. Items of an array carry 0.
                value.key = open.key;
                m_pending.push_back(value);
                SkipSpace();
                if (m_at == m_end) return false;
                if (*m_at == ',') {
                    ++m_at;
                    SkipSpace();
                    // Refuses a trailing comma in an object, as a key must follow. In an array the
                    // bracket after the comma reaches ReadNumber and fails there.
                    if (open.object && !ReadKey()) return false;
                    break;
                }
                if (*m_at != (open.object ? '}' : ']')) return false;
                ++m_at;
                // For [1,[2,3]] the stack holds 1, 2, 3 when the inner bracket closes; its start
                // is 1, so count is 2. Shrink then leaves 1, the new array is pushed beside it,
                // and the outer bracket finds two items from 0.
                const std::size_t count = m_pending.size() - open.start;
                value = m_document.MakeContainer(open.object ? NodeKind::Object : NodeKind::Array,
                                                 m_pending.data() + open.start, count);
                m_pending.Shrink(open.start);
                m_open.pop_back();
                // Reported once more than 32 MiB have been passed since the last report, which
                // keeps the calls rare.
                if (m_progress != nullptr && m_at - m_released > kReleaseStep) {
                    m_released = m_at;
                    m_progress->Behind(static_cast<std::size_t>(m_at - m_begin));
                }
            }
        }
    }

    bool onlyBlanks() const { return m_onlyBlanks; }

private:
    struct Open {
        bool object;
        std::size_t start;  // of its items in m_pending
        std::uint32_t key;  // of the member being read
    };

    void SkipSpace() {
        // Most runs are a single blank or none: the long ones go sixteen bytes at a time.
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t')) {
            ++m_at;
            if (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t')) {
                // A long run is let go as it is passed, so that its pages are not all held at once.
                for (;;) {
                    // With progress to report, a run is taken in stretches of at most 32 MiB, so
                    // that reports can come between them. Otherwise one call may go to the end.
                    const char* stop = m_progress == nullptr || m_end - m_at <= kReleaseStep ? m_end : m_at + kReleaseStep;
                    m_at = SkipBlanks(m_at, stop);
                    if (m_progress != nullptr && m_at - m_released > kReleaseStep) {
                        m_released = m_at;
                        m_progress->Behind(static_cast<std::size_t>(m_at - m_begin));
                    }
                    // Stopping short of `stop` means a character that is no blank was met.
                    // Reaching it means the run may go on, unless the text ends there.
                    if (m_at != stop || stop == m_end) return;
                }
            }
        }
    }

    bool Literal(std::string_view word) {
        // The length is compared first so that memcmp stays inside the text. A longer word such as
        // "truex" passes here and fails in Run, which wants a comma, a bracket or the end next.
        if (static_cast<std::size_t>(m_end - m_at) < word.size() || std::memcmp(m_at, word.data(), word.size()) != 0)
            return false;
        m_at += word.size();
        return true;
    }

    bool ReadKey() {
        std::string_view name;
        if (m_at == m_end || *m_at != '"' || !ReadString(name)) return false;
        // The name is turned into an id before anything else is read, as the view lasts just until
        // the next string.
        m_open.back().key = Key(name);
        SkipSpace();
        if (m_at == m_end || *m_at != ':') return false;
        ++m_at;
        SkipSpace();
        return true;
    }

    // A description repeats a few names over and over ("X", "Y"): the last id seen for a name's
    // length and first byte is tried before the document's table.
    std::uint32_t Key(std::string_view name) {
        // "X" gives (31 + 88) % 64 = 55 and "Y" gives 56, so the two do not push each other out.
        // Names that share a slot are told apart by the comparison below, and the later one takes
        // the slot.
        const std::size_t slot = (name.size() * 31 + (name.empty() ? 0 : static_cast<unsigned char>(name[0]))) % kKeySlots;
        if (const std::uint32_t known = m_recentKeys[slot]; known != 0 && m_document.KeyName(known - 1) == name)
            return known - 1;
        const std::uint32_t id = m_document.InternKey(name);
        m_recentKeys[slot] = id + 1;
        return id;
    }

    // At the opening quote; the text stays valid until the next string is read.
    bool ReadString(std::string_view& text) {
        // The first loop copies nothing: a string of plain ASCII without escapes is returned as a
        // view of the input itself.
        const char* start = ++m_at;
        while (m_at != m_end) {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                text = {start, static_cast<std::size_t>(m_at - start)};
                ++m_at;
                return true;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80) break;
            ++m_at;
        }
        // Starts the copy with the plain part already passed, and the second loop carries on from
        // the same place.
        m_text.assign(start, m_at);
        while (m_at != m_end) {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                ++m_at;
                text = m_text;
                return true;
            }
            // Raw control characters, a line break or NUL among them, must be written as escapes.
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const std::size_t length = Utf8Sequence(reinterpret_cast<const unsigned char*>(m_at),
                                                        reinterpret_cast<const unsigned char*>(m_end));
                if (length == 0) return false;
                m_text.append(m_at, length);
                m_at += length;
                continue;
            }
            if (c != '\\') {
                m_text += static_cast<char>(c);
                ++m_at;
                continue;
            }
            if (++m_at == m_end) return false;
            switch (*m_at++) {
                case '"': m_text += '"'; break;
                case '\\': m_text += '\\'; break;
                case '/': m_text += '/'; break;
                case 'b': m_text += '\b'; break;
                case 'f': m_text += '\f'; break;
                case 'n': m_text += '\n'; break;
                case 'r': m_text += '\r'; break;
                case 't': m_text += '\t'; break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!ReadHex(code)) return false;
                    if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate alone
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u') return false;
                        m_at += 2;
                        if (!ReadHex(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                        // 0x200 = U+1F600.
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    AppendUtf8(m_text, code);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }

    // Adds to what `code` holds, so the caller must pass it in as 0.
    bool ReadHex(std::uint32_t& code) {
        if (m_end - m_at < 4) return false;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexValue(*m_at++);
            if (digit < 0) return false;
            code = code * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    // The reference parser's kinds: a number without fraction or exponent is an integer when it
    // fits 64 bits (signed when negative), anything else a double, which must be finite.
    bool ReadNumber(Node& value) {
        const char* start = m_at;
        const bool negative = *m_at == '-';
        if (negative) ++m_at;
        // As the default case of Run, this also turns away whatever cannot start a value, such as
        // a plus sign, a letter or a stray bracket.
        if (m_at == m_end || !IsDigit(*m_at)) return false;
        // Every digit, fraction included, while they fit: most numbers of a description then
        // need no general conversion.
        std::uint64_t digits = 0;
        std::size_t counted = 0;  // digits read, leading zeros of a fraction included
        const auto take = [&](char c) {
            // Nineteen digits fit 64 bits whatever they are. Beyond that only the count goes on,
            // and it tells the code below that `digits` is incomplete.
            if (counted < 19) digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            ++counted;
        };
        // A leading zero stands alone and is not counted. In "012" the cursor stops at the 1,
        // which Run then refuses.
        if (*m_at == '0') {
            ++m_at;
        } else {
            for (; m_at != m_end && IsDigit(*m_at); ++m_at) take(*m_at);
        }
        const std::size_t wholeDigits = counted;
        bool integral = true;
        if (m_at != m_end && *m_at == '.') {
            ++m_at;
            if (m_at == m_end || !IsDigit(*m_at)) return false;
            for (; m_at != m_end && IsDigit(*m_at); ++m_at) take(*m_at);
            integral = false;
        }
        int exponent = 0;
        bool smallExponent = true;
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            ++m_at;
            bool negativeExponent = false;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-')) negativeExponent = *m_at++ == '-';
            if (m_at == m_end || !IsDigit(*m_at)) return false;
            for (; m_at != m_end && IsDigit(*m_at); ++m_at) {
                // Stops growing at four digits, so a very long exponent cannot overflow the int.
                // Such a number goes to the general conversion.
                if (exponent < 1000) exponent = exponent * 10 + (*m_at - '0');
                else smallExponent = false;
            }
            if (negativeExponent) exponent = -exponent;
            integral = false;
        }
        if (integral) {
            if (counted <= 19 || (counted == 20 && OverflowFree(start + (negative ? 1 : 0)))) {
                const std::uint64_t magnitude = counted <= 19 ? digits : WholeOf(start + (negative ? 1 : 0));
                if (!negative) {
                    // 9223372036854775807 is still an Int; one more makes it Unsigned.
                    value = magnitude > static_cast<std::uint64_t>(INT64_MAX) ? Node::Unsigned(magnitude)
                                                                               : Node::Int(static_cast<std::int64_t>(magnitude));
                    return true;
                }
                if (magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
                    // Negated while unsigned, because 2^63, the magnitude of the lowest int64, has
                    // no positive signed form. An integer outside the 64-bit ranges falls through
                    // and becomes a double.
                    value = Node::Int(static_cast<std::int64_t>(0 - magnitude));
                    return true;
                }
            }
        } else if (counted <= 19 && smallExponent) {
            // A mantissa and a power of ten that are both exact doubles: one division or
            // multiplication rounds correctly, as a full conversion would.
            static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
            // Each digit of the fraction takes one from the exponent: 1.25e1 has digits 125 and
            // scale 1 - 2 = -1, so 125 / 10 gives 12.5.
            const int scale = exponent - static_cast<int>(counted - wholeDigits);
            if (digits <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
                const auto mantissa = static_cast<double>(digits);
                const double number = scale < 0 ? mantissa / kPowers[-scale] : mantissa * kPowers[scale];
                value = Node::Double(negative ? -number : number);
                return true;
            }
        }
        double number = 0;
        const auto [end, error] = std::from_chars(start, m_at, number);
        if (end != m_at) return false;
        if (error == std::errc::result_out_of_range) {
            // Below the smallest double the reference parser's strtod gives a zero (or the
            // nearest subnormal); above the largest it gives infinity, which is its error.
            const std::string token(start, m_at);
            // strtod needs a terminating NUL, which the text need not have, hence the copy. 1e-400
            // becomes 0 here, while 1e400 becomes infinity and is refused.
            number = std::strtod(token.c_str(), nullptr);
            if (!std::isfinite(number)) return false;
        } else if (error != std::errc()) {
            return false;
        }
        value = Node::Double(number);
        return true;
    }

    static constexpr std::ptrdiff_t kReleaseStep = std::ptrdiff_t{32} << 20;
    const char* m_begin;
    const char* m_at;
    const char* m_end;
    // Initialized from m_begin, so it must stay declared after it.
    const char* m_released = m_begin;
    Document& m_document;
    ReadProgress* m_progress;
    std::vector<Open> m_open;
    MappedArray<Node> m_pending;  // the items of the open containers, innermost last
    std::string m_text;           // a string with escapes or non-ASCII characters, as read
    static constexpr std::size_t kKeySlots = 64;
    std::uint32_t m_recentKeys[kKeySlots] = {};  // id + 1, 0 when free
    bool m_onlyBlanks = false;
};

}  // namespace

bool ReadJson(std::string_view text, Document& into, Node& value, ReadProgress* progress, bool* onlyBlanks) {
    Reader reader(text, into, progress);
    const bool read = reader.Run(value);
    if (onlyBlanks != nullptr) *onlyBlanks = !read && reader.onlyBlanks();
    return read;
}

}  // namespace tulvar_host
