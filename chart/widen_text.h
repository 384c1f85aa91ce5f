// Narrow texts of the plot description (labels, titles, tick labels, paths) as UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Strict UTF-8 decoding: nothing for an overlong form, a surrogate, a value above U+10FFFF or a
// cut or stray sequence.
std::optional<std::u16string> DecodeUtf8Strict(std::string_view text);

// Windows-1252, the stand-in for the ANSI code page; the five bytes it leaves undefined map to
// the control characters of the same number.
std::u16string DecodeWindows1252(std::string_view text);

// Strict UTF-8 when the bytes are valid UTF-8, otherwise Windows-1252.
std::u16string WidenText(std::string_view text);
