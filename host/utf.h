// Conversions between the host's UTF-8 and UTF-16 texts, and cutting UTF-8 to fit a buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tulvar_host {

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Bytes that are not well-formed UTF-8 become U+FFFD, one for each byte.
std::u16string Utf8ToUtf16(std::string_view text);
// The longest prefix of at most `limit` bytes that does not split a UTF-8 character. A byte
// that starts no well-formed sequence counts as one character, so texts in other code pages
// are cut only where they must be.
std::size_t Utf8PrefixLength(std::string_view text, std::size_t limit);
// Copies the prefix of `text` that fits `size` bytes and a NUL. Returns false, writing nothing,
// when there is no room at all (null buffer, size <= 0).
bool CopyUtf8Cut(std::string_view text, char* buffer, int size);

}  // namespace tulvar_host
