// Narrow texts to UTF-16: strict UTF-8 first, Windows-1252 for anything that is not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "chart/widen_text.h"

namespace {

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct WidenCase {
    const char* name;
    std::string narrow;
    std::u16string wide;
};

class Widen : public testing::TestWithParam<WidenCase> {};

TEST_P(Widen, DecodesAsExpected) { EXPECT_EQ(WidenText(GetParam().narrow), GetParam().wide); }

// One bad sequence sends the whole text through Windows-1252. In "ab\xE2\x82" the byte E2
// announces three bytes but only two are there, so E2 becomes U+00E2 and 82 becomes U+201A. ED A0
// 80 would decode to the surrogate U+D800 and F4 90 80 80 to U+110000, both forbidden in UTF-8.
// Bytes that Windows-1252 leaves undefined keep their number.
INSTANTIATE_TEST_SUITE_P(
    Texts, Widen,
    testing::Values(WidenCase{"Ascii", "Pa", u"Pa"},
                    WidenCase{"Empty", "", u""},
                    WidenCase{"Utf8TwoBytes", "m\xC2\xB3/h", u"m\u00B3/h"},
                    WidenCase{"Utf8ThreeBytes", "\xE2\x82\xAC", u"\u20AC"},
                    WidenCase{"Utf8FourBytesBecomeAPair", "\xF0\x9F\x98\x80", u"\U0001F600"},
                    // Not UTF-8: every byte through Windows-1252.
                    WidenCase{"Latin1Byte", "m\xB3/h", u"m\u00B3/h"},
                    WidenCase{"EuroSignOf1252", "\x80", u"\u20AC"},
                    WidenCase{"UndefinedByteOf1252", "\x81\x9D", u"\u0081\u009D"},
                    WidenCase{"OverlongSlash", "\xC0\xAF", u"\u00C0\u00AF"},
                    WidenCase{"EncodedSurrogate", "\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},
                    WidenCase{"AboveUnicode", "\xF4\x90\x80\x80", u"\u00F4\u0090\u20AC\u20AC"},
                    WidenCase{"CutSequence", "ab\xE2\x82", u"ab\u00E2\u201A"},
                    WidenCase{"StrayContinuation", "\xA9 2024", u"\u00A9 2024"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
