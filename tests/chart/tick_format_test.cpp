/*
 * Checks how a printf-like format and one double become the label of an axis tick. A table covers
 * ordinary formats, and further tests cover the length limit, where a long text may be cut, and
 * the decimal point under a locale that writes a comma. One test goes through the chart control
 * instead, which multiplies the value by the factor of its axis before formatting. The locale test
 * changes state of the whole process and has to put it back for the tests that run after it.
 */
#include <clocale>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "chart/plot_chart_ctrl.h"
#include "chart/tick_format.h"

namespace {

struct LabelCase {
    const char* format;
    double value;
    std::string label;
};

// In "%%%g%%" the outer pairs each give one percent sign and %g gives 50, hence "%50%". In
// "[%-6.1f]" the three characters of 2.5 are padded on the right to six. A conversion that does
// not take a double, such as %s, must give an empty label.
const LabelCase kLabelCases[] = {
    {"%#.1f", 2.5, "2.5"},
    {"%#.1f", 2.0, "2.0"},
    {"%.12g", 0.1, "0.1"},
    {"%.3f m", 1.5, "1.500 m"},
    {"%%%g%%", 50, "%50%"},
    {"100%% = %+08.2e", 12345, "100% = +1.23e+04"},
    {"[%-6.1f]", 2.5, "[2.5   ]"},
    {"%a", 1.0, "0x1p+0"},
    {"%g", std::nan(""), "nan"},
    {"%g", -INFINITY, "-inf"},
    {"%.0f", 1e20, "100000000000000000000"},
    {"%s", 1.0, ""},
    {"", 1.0, ""},
};

TEST(FormatTickLabel, FormatsOneDouble) {
    for (const LabelCase& c : kLabelCases)
        EXPECT_EQ(FormatTickLabel(c.format, c.value), c.label) << c.format;
}

TEST(FormatTickLabel, HugeWidthsAndPrecisionsAreCut) {
    const char* formats[] = {"%100000f", "%#.100000f", "%-100000.100000e",
                             "%99999999999999999999.99999999999999999999g",
                             "prefix %099999999f suffix"};
    // 1e308 has 309 digits before the point, so the limit must hold even when the format asks for
    // no width or precision.
    EXPECT_EQ(FormatTickLabel("%.0f", 1e308).size(), static_cast<size_t>(kMaxTickLabelLength));
    for (const char* format : formats) {
        const std::string label = FormatTickLabel(format, 2.5);
        EXPECT_EQ(label.size(), static_cast<size_t>(kMaxTickLabelLength)) << format;
    }
    // The cut takes the end of the text, so the leading digits survive.
    EXPECT_EQ(FormatTickLabel("%.100000f", 2.5).substr(0, 8), "2.500000");
}

std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// A long literal text is cut at the limit, or before the one UTF-8 character the limit would
// split; text in Windows-1252 is cut at the limit, however many of its bytes look like the
// middle of a UTF-8 character.
TEST(FormatTickLabel, LongTextIsCutBeforeASplitCharacterOnly) {
    // The lengths are worked for a limit of 256 bytes. After the "x" the two-byte characters start
    // at odd offsets, so the one at 255 would need byte 256 and the label ends at 255; without the
    // "x" the last one fills bytes 254 and 255. The bytes 0x97 and 0xB0 have the bit pattern of
    // UTF-8 continuation bytes, so stepping back over all such bytes would lose far too much.
    const struct {
        const char* what;
        std::string format;
        size_t length;
    } cases[] = {
        {"two-byte characters split at the limit", "x" + Repeated("\xC3\xA4", 200) + "%g", 255},
        {"two-byte characters ending at the limit", Repeated("\xC3\xA4", 200) + "%g", 256},
        {"three-byte character split after one byte", Repeated("a", 255) + "\xE2\x82\xAC%g", 255},
        {"three-byte character split after two bytes", Repeated("a", 254) + "\xE2\x82\xAC%g", 254},
        {"four-byte character ending at the limit", Repeated("a", 252) + "\xF0\x9F\x93\x88%g", 256},
        {"Windows-1252 dashes", Repeated("\x97", 300) + "%g", 256},
        {"Windows-1252 degree signs after text", "T " + Repeated("\xB0", 300) + "%g", 256},
    };
    for (const auto& c : cases) {
        const std::string label = FormatTickLabel(c.format, 1);
        EXPECT_EQ(label.size(), c.length) << c.what;
        // The literal text alone is at least 256 bytes in every case, so the label must be an
        // unchanged start of the format and the number never appears.
        EXPECT_EQ(label, c.format.substr(0, label.size())) << c.what;
    }
}

TEST(FormatTickLabel, ChartAppliesTheLabelFactorOfTheAxis) {
    CPlotChartCtrl chart;
    chart.m_dXLabelFactor = 0.5;
    chart.m_dYLabelFactor = 100;
    chart.SetYFormat("%.0f%%");
    EXPECT_EQ(chart.FormatTickLabel(AXIS_X, 10), "5.0");
    EXPECT_EQ(chart.FormatTickLabel(AXIS_Y, 0.25), "25%");
    // The second Y axis shares the factor and format of the first: 0.5 times 100 gives "50%".
    EXPECT_EQ(chart.FormatTickLabel(AXIS_Y2, 0.5), "50%");
}

TEST(FormatTickLabel, DecimalPointWhateverTheLocale) {
    const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
    // Copied into a string because a later setlocale call may overwrite the text that the pointer
    // refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* found = nullptr;
    for (const char* name : commaLocales)
        if (std::setlocale(LC_ALL, name) != nullptr) { found = name; break; }
    if (found == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
    // These are EXPECT and not ASSERT, so a failure still reaches the line that restores the
    // locale.
    EXPECT_EQ(FormatTickLabel("%#.1f", 2.5), "2.5");
    EXPECT_EQ(FormatTickLabel("%.12g", 1234.5), "1234.5");
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
